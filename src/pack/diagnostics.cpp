#include "pack/diagnostics.h"

namespace zof {

namespace {

std::string compose(const char* kind, const std::string& subject, const std::string& message) {
    std::string line = "zof: ";
    line += kind;
    if (!subject.empty()) line += subject + ": ";
    return line + message;
}

}  // namespace

void Diagnostics::emit(const std::string& line) {
    messages_.push_back(line);
    if (before_) before_();
    if (stream_) {
        std::fprintf(stream_, "%s\n", line.c_str());
        std::fflush(stream_);
    }
}

void Diagnostics::error(const std::string& subject, const std::string& message) {
    errors_++;
    emit(compose("", subject, message));
}

void Diagnostics::warning(const std::string& subject, const std::string& message) {
    if (quiet_) return;
    emit(compose("warning: ", subject, message));
}

}  // namespace zof
