/*
 * Builds the packer's message lines and sends them out. error and warning pass subject and message
 * through compose, which cleans both with shown; emit then keeps the line, calls the hook and
 * prints it, in that order.
 */
#include "pack/diagnostics.h"

namespace zof {

// Replaces byte for byte, so the length never changes. A broken or cut-off sequence is treated as
// single bytes: a lone 0x80 becomes '?', but in C3 80 it is part of a character and stays.
std::string shown(std::string_view name) {
    std::string out(name);
    for (size_t i = 0; i < name.size();) {
        unsigned c = static_cast<unsigned char>(name[i]);
        // A lead byte and its continuation bytes are one character.
        size_t more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : 0;
        if (c > 0xF4 || i + more >= name.size()) more = 0;
        for (size_t k = 1; k <= more; k++)
            if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) more = 0;
        bool control = c < 0x20 || c == 0x7F ||
                       (c == 0xC2 && more && static_cast<unsigned char>(name[i + 1]) < 0xA0) ||
                       (!more && c >= 0x80 && c < 0xA0);
        for (size_t k = 0; k <= more; k++, i++)
            if (control) out[i] = '?';
    }
    return out;
}

namespace {

std::string compose(const char* kind, const std::string& subject, const std::string& message) {
    std::string line = "zof: ";
    line += kind;
    if (!subject.empty()) line += shown(subject) + ": ";
    return line + shown(message);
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
    // Returns before emit, so a quiet warning is not kept in messages_ either.
    if (quiet_) return;
    emit(compose("warning: ", subject, message));
}

}  // namespace zof
