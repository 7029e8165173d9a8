// The records on both databases: a unit stored whole and once, an older schema upgraded, a
// newer one refused, every refusal spooled and flushed later; the report's rows and text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "measure/files/text_file.h"
#include "records/measured_unit.h"
#include "records/record_log.h"
#include "records/record_schema.h"
#include "records/report/report_html.h"
#include "records/sha256.h"
#include "records/unit_names.h"

namespace fs = std::filesystem;

namespace {

TEST(Sha256, GivesTheStandardsDigests) {
    const struct {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // 56 bytes: the length no longer fits the first block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sha256Hex(c.text), c.digest) << c.text.size() << " bytes";
    }
}

TEST(RecordTarget, NeverPrintsAPassword) {
    const struct {
        const char* uri;
        const char* secret;
        const char* printed; // as libpq reads it; without libpq the whole user part goes
    } cases[] = {
        {"postgresql://st:secret@host/line", "secret", "postgresql://st@host/line"},
        {"postgres:///line?host=/run&password=secret&user=st", "secret",
         "postgres://st@/line?host=/run"},
        {"postgresql://st@host:5433/line", nullptr, "postgresql://st@host:5433/line"},
        {"postgresql://st:se/cr@t@host/line", "se/cr", "postgresql://host/line"},
        // libpq cannot read it: the user part is left out whole.
        {"postgresql://st:sec%zzret@host/line", "sec", "postgresql://host/line"},
        {"C:\\line:1.db", nullptr, "C:\\line:1.db"},
    };
    for (const auto& c : cases) {
        const std::string printed = printableTarget(c.uri);
        if (c.secret != nullptr) {
            EXPECT_EQ(printed.find(c.secret), std::string::npos) << printed;
        }
        if (postgresBuiltIn() || !isPostgresTarget(c.uri)) {
            EXPECT_EQ(printed, c.printed);
        }
    }
}

UnitRecord unit(const std::string& serial, const std::string& day, const std::string& station,
                const std::string& verdict) {
    UnitRecord r;
    r.id = newRecordId();
    r.measuredAt = day + " 10:00:00";
    r.station = station;
    r.serial = serial;
    r.version = "1.0.0";
    r.command = "ir";
    r.playedFile = "sweep \"1\".wav";
    r.playedSha256 = sha256Hex("sweep");
    r.verdict = verdict;
    ChannelRecord c;
    c.channel = 2;
    c.verdict = verdict;
    c.reason = verdict == "fail" ? "response min at 120.0 Hz" : "";
    c.reasonCode = verdict == "fail" ? "response-min" : "";
    c.worstMarginDb = verdict == "fail" ? -2.5 : 1.25;
    c.worstFrequency = 120;
    c.referenceDb = -6;
    c.polarity = "normal";
    c.curve = {{100, -6, 10, NAN, -90, -48.5}, {1000, -6.5, -20, 0.1, -95, NAN}};
    r.channels = {c};
    return r;
}

// An SQLite file in a fresh folder, or a fresh database on the tests' PostgreSQL server.
class RecordDatabase : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("korvane-records-" + newRecordId().substr(0, 8));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        spool_ = (folder_ / "spool").string();
        if (std::string(GetParam()) == "sqlite") {
            target_ = (folder_ / "line.db").string();
            return;
        }
        const char* host = std::getenv("KORVANE_TEST_POSTGRES_HOST");
        if (host == nullptr) {
            GTEST_SKIP() << "no private PostgreSQL server (scripts/test starts one)";
        }
        const std::string base = std::string("postgresql:///postgres?host=") + host +
                                 "&user=" + std::getenv("KORVANE_TEST_POSTGRES_USER");
        std::string error;
        auto admin = openSqlDatabase(base, 1000, &error);
        ASSERT_NE(admin, nullptr) << error;
        ASSERT_TRUE(admin->run("DROP DATABASE IF EXISTS korvane_unit", &error)) << error;
        ASSERT_TRUE(admin->run("CREATE DATABASE korvane_unit", &error)) << error;
        target_ = std::string("postgresql:///korvane_unit?host=") + host +
                  "&user=" + std::getenv("KORVANE_TEST_POSTGRES_USER");
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::vector<SqlRow> query(const std::string& sql) {
        std::string error;
        auto db = openSqlDatabase(target_, 1000, &error);
        std::vector<SqlRow> rows;
        EXPECT_TRUE(db != nullptr && db->run(sql, {}, &rows, &error)) << error;
        return rows;
    }

    fs::path folder_;
    std::string target_;
    std::string spool_;
};

TEST_P(RecordDatabase, StoresAUnitWholeAndOnce) {
    const UnitRecord r = unit("SN 1", "2026-12-01", "station 3", "fail");
    EXPECT_TRUE(logUnitRecord(target_, spool_, r).logged);
    EXPECT_TRUE(logUnitRecord(target_, spool_, r).logged); // a retry
    const auto rows = query("SELECT u.serial, u.station, u.played_file, c.reason, "
                            "c.worst_margin_db, p.thd_percent, p.noise_floor_db, "
                            "(SELECT count(*) FROM units), c.polarity, p.rb_peak_db "
                            "FROM units u JOIN channels c ON "
                            "c.unit_id = u.id JOIN curve_points p ON p.unit_id = u.id AND "
                            "p.channel = c.channel ORDER BY p.point");
    ASSERT_EQ(rows.size(), 2u);
    const std::vector<std::string> first(rows[0].text.begin(), rows[0].text.begin() + 4);
    EXPECT_EQ(first, (std::vector<std::string>{"SN 1", "station 3", "sweep \"1\".wav",
                                               "response min at 120.0 Hz"}));
    EXPECT_DOUBLE_EQ(std::strtod(rows[0].text[4].c_str(), nullptr), -2.5);
    EXPECT_TRUE(rows[0].isNull[5]); // NaN is NULL
    EXPECT_DOUBLE_EQ(std::strtod(rows[1].text[6].c_str(), nullptr), -95);
    EXPECT_EQ(rows[0].text[7], "1");
    EXPECT_EQ(rows[0].text[8], "normal");
    EXPECT_DOUBLE_EQ(std::strtod(rows[0].text[9].c_str(), nullptr), -48.5);
    EXPECT_TRUE(rows[1].isNull[9]);
    EXPECT_FALSE(fs::exists(spool_));
    // UTC in, UTC out, whatever the server's zone (the tests' server is 14 hours off).
    std::string error;
    auto db = openSqlDatabase(target_, 1000, &error);
    std::vector<SqlRow> when;
    ASSERT_TRUE(db->run("SELECT " + db->dialect().timeText("measured_at") + " FROM units", {},
                        &when, &error))
        << error;
    EXPECT_EQ(when[0].text[0], "2026-12-01 10:00:00");
}

TEST_P(RecordDatabase, UpgradesAnOlderSchemaAndRefusesANewerOne) {
    std::string error;
    {
        auto db = openSqlDatabase(target_, 1000, &error);
        ASSERT_TRUE(ensureRecordSchema(db.get(), &error, 1)) << error;
        ASSERT_TRUE(db->run("INSERT INTO units VALUES ('old', '2026-01-01 00:00:00', 's', 'A', "
                            "'0.9', 'ir', 'p.wav', 'x', NULL, NULL, NULL, NULL, NULL, NULL, "
                            "'pass')",
                            &error))
            << error;
    }
    EXPECT_TRUE(logUnitRecord(target_, spool_, unit("B", "2026-12-01", "s", "pass")).logged);
    EXPECT_EQ(query("SELECT version FROM korvane_schema")[0].text[0],
              std::to_string(kRecordSchemaVersion));
    EXPECT_EQ(query("SELECT count(*) FROM units")[0].text[0], "2");

    query("UPDATE korvane_schema SET version = 99");
    const LogOutcome refused = logUnitRecord(target_, spool_, unit("C", "2026-12-01", "s", "pass"));
    EXPECT_FALSE(refused.logged);
    EXPECT_NE(refused.error.find("newer than this korvane-wav's"), std::string::npos)
        << refused.error;
    EXPECT_TRUE(fs::exists(refused.spoolFile));
}

INSTANTIATE_TEST_SUITE_P(Both, RecordDatabase, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return std::string(info.param); });

// Each way a database fails to take a record: the record waits in the spool, and a flush
// once the cause is gone stores it once.
TEST(RecordSpool, KeepsWhatTheDatabaseCannotTakeUntilAFlush) {
    const fs::path folder =
        fs::temp_directory_path() / ("korvane-spool-" + newRecordId().substr(0, 8));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string target = (folder / "line.db").string();
    std::string error;
    auto holder = openSqlDatabase(target, 1000, &error);
    ASSERT_TRUE(holder != nullptr && ensureRecordSchema(holder.get(), &error)) << error;
    const struct {
        const char* name;
        std::string target;
        bool lock;
    } cases[] = {{"unreachable", (folder / "missing" / "line.db").string(), false},
                 {"locked past the timeout", target, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string spool = (folder / "spool").string();
        if (c.lock) {
            ASSERT_TRUE(holder->beginWrite(&error)) << error;
        }
        const UnitRecord r = unit(c.name, "2026-12-02", "s", "pass");
        const LogOutcome outcome = logUnitRecord(c.target, spool, r, 200);
        EXPECT_FALSE(outcome.logged);
        ASSERT_TRUE(fs::exists(outcome.spoolFile)) << outcome.error;
        if (c.lock) {
            ASSERT_TRUE(holder->run("ROLLBACK", &error)) << error;
        } else {
            fs::create_directories(folder / "missing");
        }
        const FlushOutcome first = flushSpool(c.target, spool);
        EXPECT_EQ(first.sent, 1) << first.error;
        EXPECT_EQ(first.left, 0);
        EXPECT_FALSE(fs::exists(outcome.spoolFile));
        EXPECT_EQ(flushSpool(c.target, spool).sent, 0);
        auto db = openSqlDatabase(c.target, 1000, &error);
        std::vector<SqlRow> rows;
        ASSERT_TRUE(db->run("SELECT count(*) FROM curve_points p JOIN units u ON u.id = p.unit_id "
                            "WHERE u.serial = ?",
                            {sqlText(c.name)}, &rows, &error))
            << error;
        EXPECT_EQ(rows[0].text[0], "2");
    }
    holder.reset();
    fs::remove_all(folder);
}

// What a spool folder meets on a line: an edited record, a damaged or endless file, two
// flushes at once. Each is set aside or sent once, and the others go on.
TEST(RecordSpool, SetsAsideWhatIsNoLongerItsRecordAndSendsTheRestOnce) {
    const fs::path folder =
        fs::temp_directory_path() / ("korvane-spool-" + newRecordId().substr(0, 8));
    fs::remove_all(folder);
    const std::string target = (folder / "line.db").string();
    const std::string spool = (folder / "spool").string();
    const std::string away = (folder / "away" / "line.db").string();
    auto spooled = [&](const char* serial, const char* verdict) {
        return logUnitRecord(away, spool, unit(serial, "2026-12-02", "s", verdict)).spoolFile;
    };
    const struct {
        const char* name;
        std::function<void(const std::string&)> damage; // of the spooled file
        bool sent;
    } cases[] = {
        {"as it was", [](const std::string&) {}, true},
        {"edited: fail made pass",
         [](const std::string& path) {
             std::ifstream in(path);
             std::string text((std::istreambuf_iterator<char>(in)), {});
             text.replace(text.find("\"verdict\":\"fail\""), 16, "\"verdict\":\"pass\"");
             std::ofstream(path) << text;
         },
         false},
        {"cut short", [](const std::string& path) { fs::resize_file(path, 40); }, false},
        {"larger than any record",
         [](const std::string& path) { fs::resize_file(path, kMostTextFileBytes + 1); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = spooled(c.name, "fail");
        ASSERT_FALSE(path.empty());
        c.damage(path);
        spooled("another", "pass");
        const FlushOutcome outcome = flushSpool(target, spool);
        EXPECT_EQ(outcome.sent, c.sent ? 2 : 1) << outcome.error;
        EXPECT_EQ(outcome.left, 0);
        ASSERT_EQ(outcome.rejected.size(), c.sent ? 0u : 1u);
        if (!c.sent) {
            EXPECT_EQ(outcome.rejected[0].rfind(path + ".rejected: ", 0), 0u)
                << outcome.rejected[0];
            EXPECT_TRUE(fs::exists(path + ".rejected"));
        }
    }
    // Two flushes at once: each record stored once, neither reports a failure.
    for (int i = 0; i < 20; ++i) {
        spooled(("pair " + std::to_string(i)).c_str(), "pass");
    }
    FlushOutcome a;
    FlushOutcome b;
    std::thread other([&] { b = flushSpool(target, spool); });
    a = flushSpool(target, spool);
    other.join();
    EXPECT_EQ(a.sent + a.already + b.sent + b.already, 20)
        << (a.rejected.empty() ? "" : a.rejected[0]) << (b.rejected.empty() ? "" : b.rejected[0]);
    EXPECT_EQ(a.left + b.left, 0) << a.error << b.error;
    EXPECT_TRUE(a.rejected.empty() && b.rejected.empty());
    fs::remove_all(folder);
}

// Serials and stations a person and a spreadsheet read safely; file names kept as they are.
// The record's verdicts and the exit code come from one decision: a channel as ir or check
// saw it, the verdict and reason code its record keeps, and what the command exits with.
TEST(MeasuredUnit, KeepsTheVerdictTheExitCodeSays) {
    struct IrCase {
        const char* what;
        bool judging, analysed, pass, untrusted;
        const char* unmeasured;
        const char* verdict;
        const char* code;
        ToolExit exit;
    };
    const IrCase irCases[] = {
        {"passes", true, true, true, false, "", "pass", "", kToolOk},
        {"fails its minimum", true, true, false, false, "", "fail", "response-min",
         kToolLimitsFailed},
        {"cannot be judged", true, true, false, false, "no sweep at 20 Hz", "fail", "unmeasured",
         kToolLimitsFailed},
        {"recorded nothing", true, false, false, false, "", "fail", "nothing-recorded",
         kToolLimitsFailed},
        {"not trusted, judged", true, true, true, true, "", "not-trusted", "not-trusted:cut-short",
         kToolLimitsFailed},
        {"not trusted, no limits", false, true, true, true, "", "not-trusted",
         "not-trusted:cut-short", kToolUntrusted},
        {"no limits", false, true, true, false, "", "measured", "", kToolOk},
    };
    for (const IrCase& c : irCases) {
        IrChannelReport report;
        report.recorded = report.played = 1;
        report.analysed = c.analysed;
        report.judged = c.judging;
        report.verdict.pass = c.pass;
        report.verdict.worstLimit = "response min";
        report.verdict.unmeasured = c.unmeasured;
        if (c.untrusted) {
            report.problems.push_back({"cut-short", "the recording ends too soon"});
        }
        UnitRecord record;
        addIrChannels({report}, c.judging, &record);
        ASSERT_EQ(record.channels.size(), 1u) << c.what;
        EXPECT_EQ(record.channels[0].verdict, c.verdict) << c.what;
        EXPECT_EQ(record.channels[0].reasonCode, c.code) << c.what;
        EXPECT_EQ(record.verdict, c.verdict) << c.what;
        EXPECT_EQ(irExit(record, c.judging), c.exit) << c.what;
    }
    struct CheckCase {
        const char* what;
        bool exactOption, exact;
        uint32_t recordedRate, problems;
        const char* verdict;
        const char* code;
        ToolExit exit;
    };
    const CheckCase checkCases[] = {
        {"an exact copy", true, true, 48000, 0, "pass", "", kToolOk},
        {"not exact", true, false, 48000, 0, "fail", "exact", kToolMismatch},
        {"another rate", true, true, 44100, 0, "fail", "rate", kToolMismatch},
        {"not exact nor trusted", true, false, 48000, kTrustNoClearPeak, "fail", "exact",
         kToolMismatch},
        {"not trusted", false, false, 48000, kTrustNoClearPeak, "not-trusted",
         "not-trusted:no-clear-peak", kToolUntrusted},
        {"measured", false, false, 48000, 0, "measured", "", kToolOk},
    };
    for (const CheckCase& c : checkCases) {
        ChannelCheck check;
        check.recorded = check.played = 1;
        check.exact = c.exact;
        check.problems = c.problems;
        UnitRecord record;
        addCheckChannels({check}, 48000, c.recordedRate, c.exactOption, &record);
        EXPECT_EQ(record.channels[0].verdict, c.verdict) << c.what;
        EXPECT_EQ(record.channels[0].reasonCode, c.code) << c.what;
        EXPECT_EQ(checkExit(record), c.exit) << c.what;
    }
    // A unit without a channel has nothing to show for it.
    EXPECT_EQ(unitVerdict({}), "not-trusted");
}

TEST(RecordNames, RefusesWhatWouldDeceiveAndEscapesWhatIsNotUtf8) {
    const struct {
        std::string text;
        const char* fault; // null: a good name
    } names[] = {
        {"SN-0042 / Ü", nullptr},
        {std::string(128, 'x'), nullptr},
        {std::string(129, 'x'), "is longer than 128 characters"},
        {"", "is empty"},
        {"A\nLogged: unit B", "holds a control character"},
        {"A\tB", "holds a control character"},
        {"A\xe2\x80\xae"
         "B",
         "holds a bidirectional control character"},
        {"caf\xe9", "is not UTF-8"},
        {"\xc0\xaf", "is not UTF-8"}, // an overlong /
    };
    for (const auto& n : names) {
        const char* fault = unitNameFault(n.text);
        EXPECT_STREQ(fault != nullptr ? fault : "", n.fault != nullptr ? n.fault : "") << n.text;
    }
    EXPECT_EQ(utf8Escaped("play Ü.wav"), "play Ü.wav");
    EXPECT_EQ(utf8Escaped("caf\xe9\\x.wav"), "caf\\xE9\\\\x.wav");

    ReportData data;
    data.units.push_back(UnitRow());
    data.units[0].serial = "=HYPERLINK(\"x\")";
    data.units[0].station = "-1";
    data.units[0].verdict = "pass";
    const std::string csv = reportCsv(data);
    EXPECT_NE(csv.find(",\"'-1\",\"'=HYPERLINK(\"\"x\"\")\",\"pass\","), std::string::npos) << csv;
}

TEST(RecordReport, SelectsByDateAndStationAndQuotesItsTable) {
    const fs::path file =
        fs::temp_directory_path() / ("korvane-report-" + newRecordId().substr(0, 8) + ".db");
    fs::remove(file);
    for (const UnitRecord& r :
         {unit("A", "2026-11-30", "one", "pass"), unit("B,\"2\"", "2026-12-01", "two", "fail"),
          unit("C", "2026-12-02", "one", "fail"), unit("A", "2026-12-03", "one", "fail")}) {
        ASSERT_TRUE(logUnitRecord(file.string(), "spool", r).logged);
    }
    const struct {
        ReportFilter filter;
        std::vector<std::string> serials;
    } cases[] = {{{}, {"A", "B,\"2\"", "C", "A"}},
                 {{"2026-12-01", "", ""}, {"B,\"2\"", "C", "A"}},
                 {{"", "2026-12-01", ""}, {"A", "B,\"2\""}},
                 {{"", "", "one"}, {"A", "C", "A"}}};
    std::string error;
    auto db = openSqlDatabase(file.string(), 1000, &error);
    for (const auto& c : cases) {
        ReportData data;
        ASSERT_TRUE(readReportData(db.get(), c.filter, 200, &data, &error)) << error;
        std::vector<std::string> serials;
        for (const UnitRow& u : data.units) {
            serials.push_back(u.serial);
        }
        EXPECT_EQ(serials, c.serials) << c.filter.since << c.filter.until << c.filter.station;
        EXPECT_EQ(data.curves.size(), c.serials.size());
    }
    ReportData all;
    ASSERT_TRUE(readReportData(db.get(), {}, 200, &all, &error));
    EXPECT_NE(
        reportCsv(all).find("\n2026-12-01 10:00:00,\"two\",\"B,\"\"2\"\"\",\"fail\",-2.500,120.0,"
                            "\"ch2: response min at 120.0 Hz\"\n"),
        std::string::npos)
        << reportCsv(all);
    const std::string html = reportHtml({"line.db", "now", {}, nullptr, "", ""}, all);
    EXPECT_NE(html.find("<b id=\"count-fail\">3</b>"), std::string::npos);
    EXPECT_NE(html.find("<p id=\"margins-undrawn\">0 units without a margin"), std::string::npos);
    EXPECT_NE(html.find("<li>none: the units were measured without limits</li>"),
              std::string::npos);
    const Limits other;
    EXPECT_NE(reportHtml({"line.db", "now", {}, &other, "new.txt", sha256Hex("new")}, all)
                  .find("<p id=\"limits-other\""),
              std::string::npos);
    // A's second run failed: three serials, one passed at its first run.
    EXPECT_EQ(all.firstRuns, 3u);
    EXPECT_EQ(all.firstRunsPassed, 1u);
    EXPECT_NE(html.find("<b id=\"first-pass-yield\">33.3 %</b>"), std::string::npos);
    EXPECT_EQ(all.pareto, (std::vector<std::pair<std::string, size_t>>{{"response-min", 3}}));
    EXPECT_NE(html.find("B,&quot;2&quot;"), std::string::npos);
    for (const char* date : {"2026-02-29", "2026-13-01", "2026-1-01", "20261201xx"}) {
        EXPECT_FALSE(isReportDate(date)) << date;
    }
    EXPECT_TRUE(isReportDate("2028-02-29"));
    db.reset();
    fs::remove(file);
}

} // namespace
