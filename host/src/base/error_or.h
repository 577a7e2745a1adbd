#pragma once

// Expected errors travel as values. An Error is a plain English sentence the
// page may show unchanged; ErrorOr<T> holds either a T or such an Error.

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>

namespace penwold {

class Error {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

template <typename T>
class [[nodiscard]] ErrorOr {
public:
    ErrorOr(T value) : storage_(std::in_place_index<0>, std::move(value)) {}
    ErrorOr(Error error) : storage_(std::in_place_index<1>, std::move(error)) {}

    bool is_error() const { return storage_.index() == 1; }
    explicit operator bool() const { return !is_error(); }

    T& value() {
        assert(!is_error());
        return std::get<0>(storage_);
    }
    const T& value() const {
        assert(!is_error());
        return std::get<0>(storage_);
    }
    T release_value() {
        assert(!is_error());
        return std::move(std::get<0>(storage_));
    }
    const Error& error() const {
        assert(is_error());
        return std::get<1>(storage_);
    }
    Error release_error() {
        assert(is_error());
        return std::move(std::get<1>(storage_));
    }

    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }

private:
    std::variant<T, Error> storage_;
};

template <>
class [[nodiscard]] ErrorOr<void> {
public:
    ErrorOr() = default;
    ErrorOr(Error error) : error_(std::move(error)), failed_(true) {}

    bool is_error() const { return failed_; }
    explicit operator bool() const { return !failed_; }
    const Error& error() const {
        assert(failed_);
        return error_;
    }
    Error release_error() {
        assert(failed_);
        return std::move(error_);
    }
    void release_value() {}

private:
    Error error_{{}};
    bool failed_{false};
};

} // namespace penwold

// TRY(expr): evaluates to the value of an ErrorOr, or returns its error from
// the enclosing function (GNU statement expression, as GCC and Clang allow).
#define TRY(expression)                                                                                                \
    ({                                                                                                                 \
        auto _try_result = (expression);                                                                               \
        if (_try_result.is_error()) return _try_result.release_error();                                                \
        _try_result.release_value();                                                                                   \
    })

namespace penwold::detail {

[[noreturn]] inline void must_failed(const char* expression, const char* file, int line, const Error& error) {
    std::fprintf(stderr, "penwold: %s:%d: MUST(%s) failed: %s\n", file, line, expression, error.message().c_str());
    std::fflush(stderr);
    std::abort();
}

} // namespace penwold::detail

// MUST(expr): the value of an ErrorOr that cannot fail here (a fixed name
// registered once, a table built from constants). An error is a fault in the
// program: it is printed with the expression and the process aborts.
#define MUST(expression)                                                                                               \
    ({                                                                                                                 \
        auto _must_result = (expression);                                                                              \
        if (_must_result.is_error())                                                                                   \
            ::penwold::detail::must_failed(#expression, __FILE__, __LINE__, _must_result.error());                     \
        _must_result.release_value();                                                                                  \
    })
