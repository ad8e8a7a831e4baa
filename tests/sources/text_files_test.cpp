// Data files read in order as one data set: the bits of the program on the
// file that joins them, the places of findings named by file and line, and
// what ends the data of a list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver/fit_session.hpp"
#include "support/run_zanfo.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using zanfo::test::read_file;
using zanfo::test::write_file;

// Lines of Y and two X, with comments and blank-separated and comma-separated
// fields among them, so that the notes of a list have something to count.
std::string random_data(std::mt19937_64& random, int lines) {
    std::uniform_real_distribution<double> value(-3.0, 3.0);
    std::string text;
    for (int i = 0; i < lines; ++i) {
        if (i % 17 == 5) text += "* a comment\r\n";
        const double x1 = value(random);
        const double x2 = value(random);
        const double y = 1.5 + x1 * x2 - 0.25 * x1 * x1 + 0.01 * value(random);
        std::ostringstream line;
        line.precision(i % 3 == 0 ? 17 : 6);
        line << y << (i % 4 == 1 ? "," : " ") << x1 << ' ' << x2 << '\n';
        text += line.str();
    }
    return text;
}

// The texts as files f0.dat, f1.dat, ... here; their names.
std::vector<std::string> write_files(const std::vector<std::string>& texts) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        paths.push_back("f" + std::to_string(i) + ".dat");
        write_file(paths.back(), texts[i]);
    }
    return paths;
}

struct list_run {
    std::optional<zanfo::fit_error> error;
    std::vector<zanfo::finding> findings;
    std::string console;
    zanfo::test::file_set files; // the result files, written into their folder
};

// The fit of the files at paths as one data set, its result files written
// into folder.
list_run fit_list(const std::vector<std::string>& paths, int Nc, int No,
                  const zanfo::fit_options& options, const std::string& folder) {
    std::ostringstream console;
    zanfo::finding_sink findings;
    zanfo::fit_session session(&console, &findings);
    session.prepare(options);
    list_run run;
    run.error = session.open_files(paths);
    if (!run.error) run.error = session.fit(Nc, No);
    fs::create_directory(folder);
    if (!run.error) run.error = session.write_comparison(folder);
    if (!run.error) run.error = session.write_code(folder);
    if (!run.error) run.error = session.write_plot(folder);
    run.findings = findings.all();
    run.console = console.str();
    for (const char* name : zanfo::test::result_files)
        if (fs::exists(fs::path(folder) / name))
            run.files[name] = read_file(fs::path(folder) / name);
    return run;
}

TEST(TextFiles, AListGivesTheProgramsBytesOnTheFileThatJoinsThem) {
    zanfo::test::temp_dir dir;
    std::mt19937_64 random(7);
    const std::vector<std::string> parts{random_data(random, 300), random_data(random, 1), "",
                                         random_data(random, 211)};
    std::string joined;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        paths.push_back("day" + std::to_string(i) + ".dat");
        write_file(paths.back(), parts[i]);
        joined += parts[i];
    }
    write_file("joined.dat", joined);
    const zanfo::test::run_result program = zanfo::test::run_in_process({"joined.dat", "3", "3"});
    ASSERT_EQ(program.status, 0) << program.console << program.errors;
    const std::string program_out = read_file("ZANFO.OUT");
    const std::string program_code = read_file("ZANFO.COD");
    // The report's lines from its counts on, after the start-up line that
    // names the file; the list's ZANFO.OUT is written after its fit, and so
    // said after the summary.
    std::vector<std::string> program_report =
        zanfo::test::lines_of(program.console.substr(program.console.find("reading data file")));
    std::sort(program_report.begin(), program_report.end());

    // One thread and several, in pieces that cut every line and in the default.
    const zanfo::fit_options options[] = {{1, 0, 0}, {4, 0, 0}, {3, 7, 0}, {8, 64, 0}};
    for (const zanfo::fit_options& o : options) {
        SCOPED_TRACE(std::to_string(o.threads) + " threads, pieces of " +
                     std::to_string(o.piece_size));
        const list_run list = fit_list(
            paths, 3, 3, o, "out" + std::to_string(o.threads) + "-" + std::to_string(o.piece_size));
        ASSERT_FALSE(list.error) << list.error->message << ": " << list.error->reason;
        EXPECT_EQ(list.files.at("ZANFO.OUT"), program_out);
        EXPECT_EQ(list.files.at("ZANFO.COD"), program_code);
        // The report names the data by the first and the last file.
        EXPECT_NE(list.files.at("ZANFO.PLT").find("data file=DAY0.DAT ... DAY3.DAT (4 FILES)"),
                  std::string::npos);
        std::vector<std::string> report = zanfo::test::lines_of(list.console);
        std::sort(report.begin(), report.end());
        EXPECT_EQ(report, program_report);
    }
}

// What a finding or a failure says of a place in a list names the file and
// its own line.
TEST(TextFiles, PlacesAreNamedByFileAndLine) {
    struct failing_case {
        const char* name;
        std::vector<std::string> files;
        std::string message;       // the fit's failure, empty for none
        std::string finding;       // the start of a finding, empty for none
        std::int64_t finding_line; // the line of the data it is about
    };
    const failing_case cases[] = {
        {"a line that does not scan",
         {"1 1\n2 2\n", "3 3\n4 4\n5 x\n"},
         "scan error on line 3 of f1.dat",
         "",
         0},
        {"a note on the lines of the second file",
         {"1 1\n2 2\n3 3\n", "4 4\n5 5 9\n6 6\n"},
         "",
         "line 2 of f1.dat: ",
         5},
        {"no data in any file", {"* only\n", "$\n"}, "insufficient data: points<terms", "", 0},
    };
    for (const failing_case& c : cases) {
        SCOPED_TRACE(c.name);
        zanfo::test::temp_dir dir;
        const std::vector<std::string> paths = write_files(c.files);
        const list_run run = fit_list(paths, 2, 1, {1, 0, 0}, "out");
        EXPECT_EQ(run.error ? run.error->message : "", c.message);
        if (!c.finding.empty()) {
            bool found = false;
            for (const zanfo::finding& f : run.findings)
                if (f.text.starts_with(c.finding)) {
                    found = true;
                    EXPECT_EQ(f.line, c.finding_line);
                }
            EXPECT_TRUE(found) << "no finding begins " << c.finding;
        }
    }
}

// Where a list ends its data: a "$" line, a Ctrl-Z or a NUL line ends the
// whole list, as it would the joined file; a last line without a line end
// ends with its file and is not run into the next file's first line.
TEST(TextFiles, WhatEndsTheDataOfAList) {
    struct end_case {
        const char* name;
        std::vector<std::string> files;
        const char* counts; // of the report
    };
    const end_case cases[] = {
        {"a $ line", {"1 1\n2 2\n", "$\n3 3\n", "4 4\n"}, "3 lines 2 points"},
        {"a Ctrl-Z", {"1 1\n2 2\n\x1a", "3 3\n"}, "2 lines 2 points"},
        {"a last line without its line end", {"1 1\n2 2", "3 3\n"}, "3 lines 3 points"},
    };
    for (const end_case& c : cases) {
        SCOPED_TRACE(c.name);
        zanfo::test::temp_dir dir;
        const std::vector<std::string> paths = write_files(c.files);
        for (const unsigned threads : {1u, 3u}) {
            const list_run run = fit_list(paths, 2, 1, {threads, 1, 0}, "out");
            EXPECT_FALSE(run.error) << run.error->message;
            EXPECT_NE(run.console.find(c.counts), std::string::npos) << run.console;
        }
    }
}

// A file of the list that changed between the fit and the second reading
// fails it, as the one data file does.
TEST(TextFiles, AChangedFileOfTheListFailsTheSecondReading) {
    zanfo::test::temp_dir dir;
    write_file("a.dat", "1 1\n2 2\n");
    write_file("b.dat", "3 3\n4 4\n");
    zanfo::fit_session session;
    ASSERT_FALSE(session.open_files({"a.dat", "b.dat"}));
    ASSERT_FALSE(session.fit(2, 1));
    write_file("b.dat", "3 3\n4 5\n");
    const std::optional<zanfo::fit_error> error = session.write_comparison();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "data file changed during the run");
    EXPECT_FALSE(fs::exists("ZANFO.OUT"));
}

TEST(TextFiles, TheFirstFileThatCannotBeOpenedFailsTheList) {
    zanfo::test::temp_dir dir;
    write_file("a.dat", "1 1\n2 2\n");
    zanfo::fit_session session;
    const std::optional<zanfo::fit_error> error = session.open_files({"a.dat", "missing.dat"});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "can't open data file");
    EXPECT_EQ(error->reason, "missing.dat: No such file or directory");
}

} // namespace
