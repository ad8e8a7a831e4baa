#include "base/result_file.hpp"

#include "base/finish.hpp"

namespace zanfo {
namespace {
constexpr std::size_t buffer_size = std::size_t{1} << 18;
}

result_file::~result_file() {
    if (file_) (void)flush();
}

void result_file::create(const char* name, const std::optional<file_identity>& data_file) {
    name_ = name;
    if (is_same_file(data_file, name)) finish("can't create file " + name_ + " over the data file");
    file_.reset(std::fopen(name, "wb"));
    if (!file_) finish("can't create file " + name_);
    std::setvbuf(file_.get(), nullptr, _IONBF, 0);
    buffer_.assign(buffer_size, '\0');
    used_ = 0;
}

bool result_file::flush() {
    const std::size_t n = used_;
    used_ = 0;
    return std::fwrite(buffer_.data(), 1, n, file_.get()) == n;
}

void result_file::make_room(std::size_t n) {
    if (!flush()) fail();
    if (buffer_.size() < n) buffer_.resize(n);
}

void result_file::close() {
    const bool written = flush();
    const bool closed = std::fclose(file_.release()) == 0;
    if (!written || !closed) fail();
}

void result_file::fail() const { finish("can't write file " + name_); }

} // namespace zanfo
