#pragma once
#include <exception>
#include <string>
#include <utility>

namespace tovak {

// Every error a layer throws carries one complete Chinese sentence for the user; what() returns it.
class LocalizedError : public std::exception {
public:
    explicit LocalizedError(std::string description) : description_(std::move(description)) {}
    const char* what() const noexcept override { return description_.c_str(); }
    const std::string& description() const noexcept { return description_; }

protected:
    std::string description_;
};

// The system's text for an errno value, as strerror gives it.
std::string systemErrorText(int error);

} // namespace tovak
