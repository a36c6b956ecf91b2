#pragma once
// For tests of what a program writes to its log: the process's stderr caught in a file (and with
// it the stderr of every process started meanwhile, which inherits it), and an environment
// variable set for one scope.

#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>

namespace vantrel::test {

// Points stderr at a fresh unnamed file until text() or the end of the scope.
class StderrCapture {
public:
    StderrCapture() {
        char name[] = "/tmp/vantrel-stderr-XXXXXX";
        file_ = ::mkstemp(name);
        ::unlink(name);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(file_, STDERR_FILENO);
    }
    ~StderrCapture() {
        restore();
        ::close(file_);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Gives stderr back and returns what was written to it.
    std::string text() {
        restore();
        std::string text;
        char buffer[4096];
        ::lseek(file_, 0, SEEK_SET);
        for (ssize_t n; (n = ::read(file_, buffer, sizeof buffer)) > 0;) {
            text.append(buffer, std::size_t(n));
        }
        return text;
    }

private:
    void restore() {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
    }

    int file_ = -1;
    int saved_ = -1;
};

// Sets (or, given null, unsets) an environment variable and puts the old value back at the end
// of the scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value)
        : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        set(value);
    }
    ~ScopedVariable() { set(old_ ? old_->c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

    void set(const char* value) const {
        if (value) {
            ::setenv(name_.c_str(), value, 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

} // namespace vantrel::test
