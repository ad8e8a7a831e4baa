#include "driver/run.hpp"

#include <algorithm>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/console_output.hpp"
#include "base/finish.hpp"
#include "base/memory_reserve.hpp"
#include "base/progress_line.hpp"
#include "base/version.hpp"
#include "driver/fit_session.hpp"
#include "fit/term_layout.hpp"
#include "input/scan_number.hpp"

namespace zanfo {
namespace {

constexpr const char* usage_text = "wrong number of parameters specified... try\n"
                                   "  ZANFO d:\\path\\filename.ext Nc No\n"
                                   "filename.ext must contain the data in columns\n"
                                   "  a line beginning with * will be ignored\n"
                                   "  a line beginning with $ will terminate reading\n"
                                   "Nc is the number columns of data (must be 2-5)\n"
                                   "  if Nc=2 the data file must contain Y,X\n"
                                   "  if Nc=3 the data file must contain Y,X1,X2\n"
                                   "  if Nc=4 the data file must contain Y,X1,X2,X3\n"
                                   "  if Nc=5 the data file must contain Y,X1,X2,X3,X4\n"
                                   "No is the order of the expansion (must be at least 1)\n"
                                   "  if No=1 then Y=C1+C2*X\n"
                                   "  if Nc=2 then Y=C1+C2*X+C3*X\u00b2\n";

// Each line of a reason as one line of the error stream.
void report_reason(std::string_view reason, std::ostream& errors) {
    while (!reason.empty()) {
        const std::size_t end = std::min(reason.find('\n'), reason.size());
        errors << "zanfo: " << reason.substr(0, end) << '\n';
        reason.remove_prefix(std::min(end + 1, reason.size()));
    }
    errors << std::flush;
}

// Built in place: g++ 12 warns falsely (-Wrestrict) on "\"" + std::string(text) when it inlines.
std::string quoted_argument(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    quoted += text;
    quoted += '"';
    return quoted;
}

// A command-line integer is read up to its last digit; what follows (the
// ".5" of "2.5", the "x" of "3x") is ignored, which is worth a word.
std::string leftover_note(std::string_view name, std::string_view text, int value,
                          const char* rest) {
    std::string_view left = rest;
    while (!left.empty() && (left.back() == ' ' || left.back() == '\t')) left.remove_suffix(1);
    if (left.empty()) return {};
    return std::string(name) + " " + quoted_argument(text) + " is read as " +
           std::to_string(value) + ", and " + quoted_argument(left) +
           " after its digits is ignored\n";
}

bool names_a_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A command line of other than three arguments prints the usage text; one
// that has arguments meant a fit, so how many came is worth a line, and
// what the shell made of a path with a blank or of a pattern, where the
// files show it.
std::string argument_count_note(std::span<char* const> args) {
    const std::size_t given = args.empty() ? 0 : args.size() - 1;
    if (given == 0) return {};
    std::string note = std::to_string(given) + (given == 1 ? " argument was" : " arguments were") +
                       " given, but a fit takes 3: the data file, Nc and No";
    if (given <= 3) return note;
    // The words before the last two, joined by a blank, name one file.
    std::string joined = args[1];
    for (std::size_t k = 2; k + 2 < args.size(); ++k) (joined += ' ') += args[k];
    if (names_a_file(joined))
        return note + "; the path " + quoted_argument(joined) +
               " holds a blank, which the shell splits at: quote it";
    std::size_t files = 0;
    while (files + 1 < args.size() && names_a_file(args[files + 1])) ++files;
    if (files >= 2)
        return note + "; the first " + std::to_string(files) +
               " are files, as a pattern such as *.dat gives them: name one data file";
    return note;
}

// A step of the fit that failed ends the run with its message.
void end_on(const std::optional<fit_error>& error, std::string_view notes = {}) {
    if (error) finish(error->message, std::string(notes) + error->reason);
}

struct fit_setup_args {
    int Nc = 0;
    int No = 0;
};

// The command line, read and checked as the start-up line is printed piece
// by piece; the data file is opened before Nc is read.
fit_setup_args start_up(fit_session& session, std::span<char* const> args, std::ostream& console,
                        std::ostream& errors) {
    console << "ZANFO/" << version_text
            << ": binomial expansion curve-fitter -> Y(X1,X2,...)=...\n"
               "  (c) the ZANFO authors\n";
    if (args.size() != 4) {
        console << usage_text;
        // Not a failure; the note follows the report, as a reason does.
        finish("", argument_count_note(args));
    }
    // The path is opened as typed: on a case-sensitive file system the
    // upper-cased text may name no file at all.
    const std::optional<fit_error> opened = session.open_file(args[1]);
    console << "file=" << session.data_path() << std::flush;
    end_on(opened);

    // Notes on the integers wait for the end of the start-up line, so that
    // on a terminal they do not split it.
    std::string notes;
    console << ", columns=" << args[2] << std::flush;
    const char* rest = nullptr;
    const std::optional<int> Nc = scan_int(args[2], rest);
    if (!Nc)
        finish("scan error on Nc", "Nc " + quoted_argument(args[2]) +
                                       " does not begin with a number; give the count of data "
                                       "columns, Y included: 2 to 5");
    notes += leftover_note("Nc", args[2], *Nc, rest);
    end_on(check_columns(*Nc, args[2]), notes);

    console << ", order=" << args[3] << std::flush;
    const std::optional<int> No = scan_int(args[3], rest);
    if (!No)
        finish("scan error on No", notes + "No " + quoted_argument(args[3]) +
                                       " does not begin with a number; give the order of the "
                                       "polynomial, 0 or more");
    notes += leftover_note("No", args[3], *No, rest);
    end_on(check_order(*No), notes);
    // Order 0 is accepted although the usage text starts at 1: it gives the constant fit.

    console << ", terms=" << term_count_text(count_terms(*Nc, *No)) << '\n' << std::flush;
    report_reason(notes, errors);
    end_on(check_terms(*Nc, *No));
    return {*Nc, *No};
}

// The report is the run's result as much as the files are: a console that
// could not take it all (a full disk, a closed pipe) fails the run.
int checked(int status, std::ostream& console, std::ostream& errors) {
    console.flush();
    if (console) return status;
    const std::string reason = failure_reason(console);
    errors << "zanfo: can't write to standard output";
    if (!reason.empty()) errors << ": " << reason;
    errors << '\n' << std::flush;
    return 1;
}

// What failed() adds for "can't allocate memory", as one text for a run
// that has no memory left to unwind with (see memory_reserve).
constexpr std::string_view out_of_memory_report =
    "\ncan't allocate memory\nAbnormal program termination\n";

int failed(std::string_view message, std::string_view reason, std::ostream& console,
           std::ostream& errors) {
    console << '\n' << message << "\nAbnormal program termination\n";
    const int status = checked(1, console, errors);
    // After the message, so that on a terminal the reason follows what it explains.
    report_reason(reason, errors);
    return status;
}

} // namespace

int run(std::span<char* const> args, std::ostream& console, std::ostream& errors) {
    return run(args, console, errors, fit_options{});
}

int run(std::span<char* const> args, std::ostream& console, std::ostream& errors,
        const fit_options& options) {
    const memory_reserve reserve(console, out_of_memory_report);
    // Each finding is a line of standard error as it is made, but the code
    // file's, which is said once ZANFO.COD holds the coefficients it is about.
    const auto say = [&errors](const finding& f) {
        errors << "zanfo: " << f.text << '\n' << std::flush;
    };
    finding_sink findings([&](const finding& f) {
        if (f.kind != finding_kind::printed) say(f);
    });
    // The session's steps say their failure as a value; the start-up's
    // checks end the run where they fail.
    std::optional<fit_error> error;
    try {
        fit_session session(&console, &findings);
        session.prepare(options);
        const fit_setup_args setup = start_up(session, args, console, errors);
        error = session.fit(setup.Nc, setup.No, true);
        if (!error) error = session.write_code();
        if (!error) {
            for (const finding& f : findings.all())
                if (f.kind == finding_kind::printed) say(f);
            error = session.write_plot();
        }
    } catch (const run_end& end) { // every file is closed by now
        if (end.message.empty()) {
            const int status = checked(0, console, errors);
            report_reason(end.reason, errors);
            return status;
        }
        error = fit_error{end.message, end.reason};
    } catch (const std::bad_alloc&) {
        // Wherever memory ran out; by now it is released, and every file closed.
        error = fit_error{"can't allocate memory", ""};
    }
    if (error) return failed(error->message, error->reason, console, errors);
    return checked(0, console, errors);
}

int run_on_standard_streams(std::span<char* const> args) {
    // Made before the console, so that it outlives the console's last
    // write, which erases it where both are on the terminal.
    std::optional<progress_line> line;
    if (::isatty(STDERR_FILENO) == 1)
        line.emplace(terminal_writer(STDERR_FILENO), steady_seconds,
                     terminal_columns(STDERR_FILENO));
    console_buffer out(STDOUT_FILENO);
    std::ostream console(&out);
    if (!line) return run(args, console, std::cerr);
    if (::isatty(STDOUT_FILENO) == 1) out.erase_first(&*line);
    line_erasing_buffer erasing(std::cerr.rdbuf(), *line);
    std::ostream errors(&erasing);
    fit_options options;
    options.observer = &*line;
    const int status = run(args, console, errors, options);
    line->erase();
    return status;
}

} // namespace zanfo
