// A line of stations writing to one PostgreSQL server, through libpq.
#include <libpq-fe.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "sql_database.h"

namespace {

std::string postgresTimeParameter() {
    return "CAST(? AS timestamptz)";
}
// As it was given: whole seconds without a fraction, milliseconds with theirs.
std::string postgresTimeText(const std::string& column) {
    return "regexp_replace(to_char(" + column +
           " AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS.MS'), '\\.000$', '')";
}

const Dialect kPostgres = {"PostgreSQL", "DOUBLE PRECISION", "TIMESTAMPTZ", postgresTimeParameter,
                           postgresTimeText};

// Any key of ours for the schema's advisory lock: "korv" in ASCII.
constexpr long long kSchemaLockKey = 0x6b6f7276;

// libpq's messages span lines: one line, for a message that goes on one.
std::string trimmed(const char* message) {
    std::string text;
    for (const char* c = message != nullptr ? message : ""; *c != 0; ++c) {
        const bool blank = *c == '\n' || *c == '\t' || *c == ' ';
        if (!blank) {
            text += *c;
        } else if (!text.empty() && text.back() != ' ') {
            text += ' ';
        }
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

std::string valueText(const SqlValue& value) {
    if (value.kind == SqlValue::Real) {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", value.real);
        return text;
    }
    return value.kind == SqlValue::Integer ? std::to_string(value.integer) : value.text;
}

// COPY's text format: tab between columns, \N for NULL, backslash escapes.
void appendCopyValue(const SqlValue& value, std::string* line) {
    if (value.kind == SqlValue::Null) {
        *line += "\\N";
        return;
    }
    for (char c : valueText(value)) {
        switch (c) {
        case '\\':
            *line += "\\\\";
            break;
        case '\t':
            *line += "\\t";
            break;
        case '\n':
            *line += "\\n";
            break;
        case '\r':
            *line += "\\r";
            break;
        default:
            *line += c;
        }
    }
}

// libpq's options of a URI; empty where it cannot read it.
std::vector<std::pair<std::string, std::string>> uriOptions(const std::string& uri) {
    std::vector<std::pair<std::string, std::string>> options;
    if (uri.find('\0') != std::string::npos) {
        return options; // libpq would read it only up to there
    }
    char* ignored = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(uri.c_str(), &ignored);
    PQfreemem(ignored);
    for (PQconninfoOption* o = parsed; o != nullptr && o->keyword != nullptr; ++o) {
        if (o->val != nullptr) {
            options.push_back({o->keyword, o->val});
        }
    }
    PQconninfoFree(parsed);
    return options;
}

std::string percentEncoded(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || std::strchr("-._~/:", c) != nullptr) {
            out += char(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// Every occurrence of the password, and of the URI's user part, in a libpq message masked.
std::string scrubbed(std::string message, const std::string& uri) {
    std::vector<std::string> secrets;
    for (const auto& [key, value] : uriOptions(uri)) {
        if (key == "password" && !value.empty()) {
            secrets.push_back(value);
        }
    }
    const size_t start = uri.find("://") + 3;
    const size_t at = uri.rfind('@');
    if (at != std::string::npos && at > start) {
        secrets.push_back(uri.substr(start, at - start));
    }
    for (const std::string& secret : secrets) {
        for (size_t i = message.find(secret); i != std::string::npos;
             i = message.find(secret, i + 3)) {
            message.replace(i, secret.size(), "***");
        }
    }
    return message;
}

class PostgresDatabase : public SqlDatabase {
public:
    using SqlDatabase::run;
    ~PostgresDatabase() override { PQfinish(connection_); }

    bool open(const std::string& uri, int busyMs, std::string* error) {
        // The URI is expanded as dbname; a connection that does not answer is given up, and
        // so is one whose server stops answering (keepalives, and unacknowledged data
        // dropped after the same time) instead of holding the station for a quarter hour.
        const std::string seconds = std::to_string(busyMs / 1000 > 2 ? busyMs / 1000 : 2);
        const std::string unacknowledged = std::to_string(2 * busyMs);
        const char* keys[] = {"dbname",
                              "connect_timeout",
                              "keepalives",
                              "keepalives_idle",
                              "keepalives_interval",
                              "keepalives_count",
                              "tcp_user_timeout",
                              nullptr};
        const char* values[] = {uri.c_str(), seconds.c_str(),        "1",    "5", "2",
                                "3",         unacknowledged.c_str(), nullptr};
        if (uriOptions(uri).empty()) {
            *error = "the server URI cannot be read: write it as "
                     "postgresql://USER:PASSWORD@HOST:PORT/DATABASE, a % only before two hex "
                     "digits";
            return false;
        }
        connection_ = PQconnectdbParams(keys, values, 1);
        if (PQstatus(connection_) != CONNECTION_OK) {
            *error = scrubbed(trimmed(PQerrorMessage(connection_)), uri);
            return false;
        }
        uri_ = uri;
        PQsetClientEncoding(connection_, "UTF8");
        // Times are UTC text, read and written in UTC whatever the server's zone; no call
        // waits on a server that stopped answering longer than a writer waits for a lock.
        const std::string waits = std::to_string(busyMs);
        return run("SET TIME ZONE 'UTC'", error) && run("SET lock_timeout = " + waits, error) &&
               run("SET statement_timeout = " + std::to_string(2 * busyMs), error) &&
               run("SET client_min_messages = warning", error);
    }

    const Dialect& dialect() const override { return kPostgres; }

    bool run(const std::string& sql, const std::vector<SqlValue>& parameters,
             std::vector<SqlRow>* rows, std::string* error) override {
        std::string numbered;
        int n = 0;
        for (char c : sql) {
            numbered += c == '?' ? "$" + std::to_string(++n) : std::string(1, c);
        }
        std::vector<std::string> texts;
        for (const SqlValue& value : parameters) {
            texts.push_back(valueText(value));
        }
        std::vector<const char*> pointers;
        for (size_t i = 0; i < parameters.size(); ++i) {
            pointers.push_back(parameters[i].kind == SqlValue::Null ? nullptr : texts[i].c_str());
        }
        PGresult* result = PQexecParams(connection_, numbered.c_str(), int(pointers.size()),
                                        nullptr, pointers.data(), nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(result);
        const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        if (!ok) {
            *error = scrubbed(trimmed(PQresultErrorMessage(result)), uri_);
        } else if (rows != nullptr) {
            for (int r = 0; r < PQntuples(result); ++r) {
                SqlRow row;
                for (int c = 0; c < PQnfields(result); ++c) {
                    row.text.emplace_back(PQgetvalue(result, r, c));
                    row.isNull.push_back(PQgetisnull(result, r, c) != 0);
                }
                rows->push_back(std::move(row));
            }
        }
        PQclear(result);
        return ok;
    }

    bool insertRows(const std::string& table, const std::vector<std::string>& columns,
                    const std::vector<std::vector<SqlValue>>& rows, std::string* error) override {
        std::string sql = "COPY " + table + " (";
        for (size_t i = 0; i < columns.size(); ++i) {
            sql += (i ? ", " : "") + columns[i];
        }
        sql += ") FROM STDIN";
        PGresult* start = PQexec(connection_, sql.c_str());
        const bool copying = PQresultStatus(start) == PGRES_COPY_IN;
        PQclear(start);
        if (!copying) {
            *error = trimmed(PQerrorMessage(connection_));
            return false;
        }
        std::string data;
        for (const std::vector<SqlValue>& row : rows) {
            for (size_t i = 0; i < row.size(); ++i) {
                if (i) {
                    data += '\t';
                }
                appendCopyValue(row[i], &data);
            }
            data += '\n';
        }
        bool ok = PQputCopyData(connection_, data.data(), int(data.size())) == 1 &&
                  PQputCopyEnd(connection_, nullptr) == 1;
        PGresult* result = nullptr;
        while ((result = PQgetResult(connection_)) != nullptr) {
            ok = ok && PQresultStatus(result) == PGRES_COMMAND_OK;
            PQclear(result);
        }
        if (!ok) {
            *error = trimmed(PQerrorMessage(connection_));
        }
        return ok;
    }

    bool beginWrite(std::string* error) override { return run("BEGIN", error); }

    bool lockSchema(std::string* error) override {
        return run("SELECT pg_advisory_xact_lock(" + std::to_string(kSchemaLockKey) + ")", {},
                   nullptr, error);
    }

private:
    PGconn* connection_ = nullptr;
    std::string uri_;
};

} // namespace

bool postgresBuiltIn() {
    return true;
}

std::string printablePostgresTarget(const std::string& uri) {
    const std::vector<std::pair<std::string, std::string>> options = uriOptions(uri);
    // An @ in the password, or one past the path's or the parameters' start, is a password
    // libpq reads as host, port and path: what it makes of it is no more printable than the
    // password.
    const size_t start = uri.find("://") + 3;
    const size_t at = uri.rfind('@');
    if (options.empty() || (at != std::string::npos &&
                            (at > uri.find_first_of("/?", start) || uri.find('@', start) != at))) {
        return withoutUserInfo(uri);
    }
    std::string user, host, port, dbname, query;
    for (const auto& [key, value] : options) {
        std::string* field = key == "user"     ? &user
                             : key == "port"   ? &port
                             : key == "dbname" ? &dbname
                                               : nullptr;
        if (key == "host" && value.find_first_of("/,") == std::string::npos) {
            field = &host;
        }
        if (field != nullptr) {
            *field = value;
        } else if (key != "password") {
            query += (query.empty() ? "?" : "&") + key + "=" + percentEncoded(value);
        }
    }
    if (host.find(':') != std::string::npos) {
        host = "[" + host + "]";
    }
    return uri.substr(0, uri.find("://") + 3) + (user.empty() ? "" : percentEncoded(user) + "@") +
           host + (port.empty() ? "" : ":" + port) + "/" + percentEncoded(dbname) + query;
}

std::unique_ptr<SqlDatabase> openPostgresDatabase(const std::string& uri, int busyMs,
                                                  std::string* error, SqlAccess access) {
    std::unique_ptr<PostgresDatabase> db(new PostgresDatabase);
    if (!db->open(uri, busyMs, error) ||
        (access == SqlAccess::Read && !db->run("SET default_transaction_read_only = on", error))) {
        return nullptr;
    }
    return db;
}
