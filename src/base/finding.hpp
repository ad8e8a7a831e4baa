#pragma once
// What a fit says beyond its figures: a line read otherwise than meant,
// digits of the coefficients that cannot be trusted, a result file written
// in place. Producers append findings to a sink; none prints. Each surface
// decides how to show them: the command line writes each as a line of
// standard error after "zanfo: ", Python issues a warning.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zanfo {

// What a finding is about.
enum class finding_kind {
    build,      // this build's arithmetic
    threads,    // a thread count that could not be used
    data,       // lines that read otherwise than meant, data that end early
    solver,     // why the equations could not be solved
    condition,  // how many digits of the coefficients can be trusted
    statistics, // a singular data set, values so small that the statistics lose digits
    values,     // a Y or an X that changes only below the digits the files show
    printed,    // the code file's six digits do not give the fit
    files,      // how a result file was written
};
const char* finding_kind_name(finding_kind kind);

struct finding {
    finding_kind kind = finding_kind::data;
    std::string text;      // one line, without "zanfo: " and without a line end
    std::int64_t line = 0; // the line of the data (or row of arrays) it is about; 0: none
};

// Where findings go as they are made, in the order made. A surface that
// shows them as they come (the command line, on a terminal) gives an echo.
class finding_sink {
  public:
    using echo = std::function<void(const finding&)>;
    finding_sink() = default;
    explicit finding_sink(echo on_add) : echo_(std::move(on_add)) {}

    void add(finding_kind kind, std::string text, std::int64_t line = 0) {
        if (text.empty()) return;
        findings_.push_back({kind, std::move(text), line});
        if (echo_) echo_(findings_.back());
    }
    [[nodiscard]] const std::vector<finding>& all() const { return findings_; }
    [[nodiscard]] std::size_t size() const { return findings_.size(); }

  private:
    std::vector<finding> findings_;
    echo echo_;
};

} // namespace zanfo
