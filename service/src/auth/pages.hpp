#pragma once

// The server-rendered pages: sign-in, create account, account, errors.
// Self-contained HTML with inline CSS only; every outside value escaped.

#include "http/form.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace penwold::auth {

std::string html_escape(std::string_view text);

// Hidden fields carried by a form so its post can re-validate them.
struct HiddenFields {
    http::Pairs fields;
};

struct SignInPage {
    std::string csrf_token;
    HiddenFields carried;
    std::string client_name; // empty when not signing in for an app
    std::string email;       // pre-filled
    std::string error;       // shown above the form
    std::string create_account_href;
    bool asked_again = false; // the app asked for the password again
};

struct CreateAccountPage {
    std::string csrf_token;
    HiddenFields carried;
    std::string client_name;
    std::string name;
    std::string email;
    std::string error;
    std::string sign_in_href;
    std::size_t min_password_length = 8;
};

// A native app on this computer asks for a code: the writer confirms it
// even when the browser is signed in already.
struct ConsentPage {
    std::string csrf_token;
    HiddenFields carried;
    std::string client_name;
    std::string email;
    std::string listener; // "127.0.0.1:50123"
};

struct AccountPage {
    std::string csrf_token;
    std::string name;
    std::string email;
    std::string notice; // "Your name was changed." ...
    std::string error;
    std::size_t min_password_length = 8;
};

std::string render_sign_in(const SignInPage& page);
std::string render_create_account(const CreateAccountPage& page);
std::string render_consent(const ConsentPage& page);
std::string render_account(const AccountPage& page);
// A page with a heading and a paragraph and nothing to submit (errors that
// must not redirect, expired forms, refusals).
std::string render_message(std::string_view heading, std::string_view text);

} // namespace penwold::auth
