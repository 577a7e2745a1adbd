#pragma once

// The store fails with base::Error; these check the kind a call fails with
// (and so that it fails at all).

#include "base/error.hpp"

#include <gtest/gtest.h>

#include <optional>

template <class Call>
std::optional<penwold::base::ErrorKind> error_kind(Call&& call) {
    try {
        call();
    } catch (const penwold::base::Error& e) {
        return e.kind();
    }
    return std::nullopt;
}

#define EXPECT_NOT_FOUND(...) EXPECT_EQ(error_kind([&] { __VA_ARGS__; }), penwold::base::ErrorKind::not_found)
#define EXPECT_REFUSED(...) EXPECT_EQ(error_kind([&] { __VA_ARGS__; }), penwold::base::ErrorKind::bad_input)
