/*
 * Builds the HTML of the sign-in, account-creation, consent, account and message pages as strings,
 * with no I/O and no shared state. Each render function takes raw values, assembles the right-hand
 * pane and hands it to document, which wraps it in the head, the inline style and the left-hand
 * pane. Escaping happens at the point where a value is joined to markup, so the pane that reaches
 * document is finished HTML. Forms bring their CSRF token, and where the page has them the carried
 * fields, back to the server as hidden inputs.
 */
#include "auth/pages.hpp"

namespace penwold::auth {

// Works in one pass over the input, so the ampersand of a replacement is not escaped again: a&b
// becomes a&amp;b. A second call on the result would give a&amp;amp;b, so escape each value
// exactly once. Both quote characters are replaced, which makes the result fit for quoted
// attribute values as well as element text. Other bytes, those of UTF-8 sequences included, pass
// through unchanged.
std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

namespace {

// Sits inside the page because the policy sent by html_response permits inline styles but no
// stylesheet loaded from elsewhere. Most colours are custom properties that the dark-mode block
// redefines, so a new rule should use those names, or it will look the same in both schemes.
constexpr std::string_view kStyle = R"CSS(
:root{color-scheme:light dark;--page:#e9e5de;--left:#f2efe9;--right:#fbfaf8;--ink:#23211e;--muted:#6b655c;
--line:#ddd7cd;--field:#ffffff;--teal:#1f7a74;--teal-hover:#18645f;--on-teal:#ffffff;--error:#a23a2a;--ok:#2f6b3a}
@media (prefers-color-scheme:dark){:root{--page:#141311;--left:#211f1c;--right:#1c1a18;--ink:#ece8e1;
--muted:#a59e93;--line:#3a3631;--field:#25221f;--teal:#2a9d95;--teal-hover:#33b3aa;--on-teal:#0d1615;
--error:#e58b7b;--ok:#8fcf99}}
*{box-sizing:border-box}
html,body{margin:0;min-height:100%}
body{background:var(--page);color:var(--ink);font:15px/1.45 -apple-system,BlinkMacSystemFont,"Segoe UI",
Roboto,"Helvetica Neue",Arial,sans-serif;display:flex;align-items:center;justify-content:center;min-height:100vh;
padding:24px}
.card{display:flex;width:100%;max-width:560px;min-height:380px;border-radius:14px;overflow:hidden;
box-shadow:0 10px 40px rgba(0,0,0,.12);border:1px solid var(--line)}
.left{flex:0 0 180px;background:var(--left);padding:28px 22px;display:flex;flex-direction:column;gap:10px}
.right{flex:1;background:var(--right);padding:28px 26px}
.mark{width:34px;height:34px;color:var(--teal)}
.name{font:600 20px/1.2 Georgia,"Times New Roman",serif;margin:0}
.claim{font:italic 15px/1.3 Georgia,"Times New Roman",serif;color:var(--muted);margin:0}
h1{font-size:19px;margin:0 0 6px}
h2{font-size:15px;margin:22px 0 8px}
p{margin:0 0 12px}
.muted{color:var(--muted);font-size:13px}
label{display:block;font-size:13px;margin:10px 0 4px;color:var(--muted)}
input[type=email],input[type=password],input[type=text]{width:100%;height:34px;padding:0 10px;border-radius:7px;
border:1px solid var(--line);background:var(--field);color:var(--ink);font:inherit}
input:focus{outline:2px solid var(--teal);outline-offset:1px}
button{display:inline-block;height:34px;padding:0 16px;border:0;border-radius:7px;background:var(--teal);
color:var(--on-teal);font:600 14px/34px inherit;font-family:inherit;cursor:pointer;margin-top:14px}
button:hover{background:var(--teal-hover)}
button.quiet{background:transparent;color:var(--teal);border:1px solid var(--line)}
.wide{width:100%}
.error{color:var(--error);font-size:14px;margin:8px 0}
.notice{color:var(--ok);font-size:14px;margin:8px 0}
a{color:var(--teal)}
hr{border:0;border-top:1px solid var(--line);margin:20px 0}
@media (max-width:600px){.card{flex-direction:column;min-height:0}.left{flex:none;flex-direction:row;
align-items:center;gap:12px;padding:18px 22px}.left .claim{margin-left:auto}}
)CSS";

// Drawn inline, so it needs no image request. The shapes are filled with currentColor, which the
// mark class sets to the teal property, so the drawing follows light and dark mode without a
// second copy.
constexpr std::string_view kMark =
        R"SVG(<svg class="mark" viewBox="0 0 32 32" aria-hidden="true"><path fill="currentColor" d="M22.6 3.4a3 3 0 0 1 4.2 0l1.8 1.8a3 3 0 0 1 0 4.2L13 25l-7.4 2.4a.8.8 0 0 1-1-1L7 19z"/><circle cx="9" cy="29" r="1.2" fill="currentColor"/><circle cx="13" cy="29" r="1.2" fill="currentColor"/><circle cx="17" cy="29" r="1.2" fill="currentColor"/></svg>)SVG";

// The two arguments are treated differently: title is plain text and is escaped here, while
// right_pane is inserted as it is. Whoever builds the pane must have escaped every outside value
// in it already.
std::string document(std::string_view title, std::string_view right_pane) {
    std::string html;
    html += "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">";
    html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
    // States the same policy as the Referrer-Policy header set by html_response; the two need to
    // change together.
    html += "<meta name=\"referrer\" content=\"same-origin\">";
    html += "<title>" + html_escape(title) + " · Penwold</title><style>";
    html += kStyle;
    html += "</style></head><body><main class=\"card\"><div class=\"left\">";
    html += kMark;
    html += "<p class=\"name\">Penwold</p><p class=\"claim\">Write quietly.</p></div><div class=\"right\">";
    html += right_pane;
    html += "</div></main></body></html>\n";
    return html;
}

// The value lands between double quotes, so a quote inside it has to be escaped or it would end
// the attribute early. The browser decodes the entities again, and the post returns the original
// text.
std::string hidden(std::string_view name, std::string_view value) {
    return "<input type=\"hidden\" name=\"" + html_escape(name) + "\" value=\"" + html_escape(value) + "\">";
}

// Puts the token first, then one input per carried pair in the order they are stored. With nothing
// carried, the token input alone remains.
std::string hidden_fields(const std::string& csrf, const HiddenFields& carried) {
    std::string out = hidden("csrf_token", csrf);
    for (const auto& [name, value] : carried.fields) out += hidden(name, value);
    return out;
}

std::string error_line(const std::string& error) {
    // No error gives an empty string rather than an empty paragraph, so callers can append the
    // result without a test of their own.
    if (error.empty()) return {};
    return "<p class=\"error\" role=\"alert\">" + html_escape(error) + "</p>";
}

} // namespace

// Used for a first visit and for a failed attempt alike: on a retry the caller fills in email and
// error. The page struct has no password member, so a typed password is never written back into
// the HTML.
std::string render_sign_in(const SignInPage& page) {
    std::string body = "<h1>Sign in</h1>";
    if (!page.client_name.empty())
        body += "<p class=\"muted\">to continue to " + html_escape(page.client_name) + ".</p>";
    if (page.asked_again) body += "<p class=\"muted\">Enter your password again to continue.</p>";
    body += error_line(page.error);
    body += "<form method=\"post\" action=\"/oauth/sign-in\">";
    body += hidden_fields(page.csrf_token, page.carried);
    // Exactly one of the two inputs gets autofocus. With no email known the cursor starts here;
    // with a pre-filled one it starts in the password field.
    body += "<label for=\"email\">Email</label><input id=\"email\" name=\"email\" type=\"email\" "
            "autocomplete=\"username\" required value=\"" +
            html_escape(page.email) + "\"" + (page.email.empty() ? " autofocus" : "") + ">";
    // The std::string around the conditional is needed: without it the expression would add two
    // character pointers, which does not compile.
    body += "<label for=\"password\">Password</label><input id=\"password\" name=\"password\" type=\"password\" "
            "autocomplete=\"current-password\" required" +
            std::string(page.email.empty() ? "" : " autofocus") + ">";
    body += "<button type=\"submit\" class=\"wide\">Sign in</button></form>";
    // The link is escaped like any other attribute value. A query such as a=1&b=2 is written with
    // &amp; and the browser turns it back before following the link.
    body += "<hr><p class=\"muted\">New to Penwold? <a href=\"" + html_escape(page.create_account_href) +
            "\">Create an account</a></p>";
    return document("Sign in", body);
}

// Takes the same shape as the sign-in page, but refills both name and email after a refusal, so
// only the password has to be typed again.
std::string render_create_account(const CreateAccountPage& page) {
    std::string body = "<h1>Create your account</h1>";
    if (!page.client_name.empty())
        body += "<p class=\"muted\">to continue to " + html_escape(page.client_name) + ".</p>";
    body += error_line(page.error);
    body += "<form method=\"post\" action=\"/oauth/create-account\">";
    body += hidden_fields(page.csrf_token, page.carried);
    // The required and maxlength attributes only guide the browser. A post can be sent without
    // them, so they do not replace checks on the server.
    body += "<label for=\"name\">Name</label><input id=\"name\" name=\"name\" type=\"text\" autocomplete=\"name\" "
            "required maxlength=\"200\" value=\"" +
            html_escape(page.name) + "\" autofocus>";
    body += "<label for=\"email\">Email</label><input id=\"email\" name=\"email\" type=\"email\" "
            "autocomplete=\"email\" required maxlength=\"254\" value=\"" +
            html_escape(page.email) + "\">";
    // The same number feeds the label and the minlength attribute, so the text and the browser's
    // check cannot disagree. With the default of 8 the label reads "at least 8 characters".
    body += "<label for=\"password\">Password (at least " + std::to_string(page.min_password_length) +
            " characters)</label><input id=\"password\" name=\"password\" type=\"password\" "
            "autocomplete=\"new-password\" required minlength=\"" +
            std::to_string(page.min_password_length) + "\">";
    body += "<button type=\"submit\" class=\"wide\">Create account</button></form>";
    body += "<hr><p class=\"muted\">Already have an account? <a href=\"" + html_escape(page.sign_in_href) +
            "\">Sign in</a></p>";
    return document("Create account", body);
}

// Shows which app asks, for which account, and where the answer goes, so the writer can recognise
// a request they did not start. Rendering decides nothing; the choice arrives with the post.
std::string render_consent(const ConsentPage& page) {
    std::string body = "<h1>Sign in to Penwold on this computer?</h1>";
    body += "<p><strong>" + html_escape(page.client_name) + "</strong> on this computer asks to sign in as <strong>" +
            html_escape(page.email) + "</strong>.</p>";
    body += "<p class=\"muted\">Continue only if you started this sign-in yourself, in the app. The app receives "
            "your sign-in at " +
            html_escape(page.listener) + ".</p>";
    body += "<form method=\"post\" action=\"/oauth/consent\">";
    body += hidden_fields(page.csrf_token, page.carried);
    // Both buttons belong to one form and share the name decision. A browser submits only the
    // value of the button that was pressed, so the post holds either allow or deny next to the
    // hidden fields.
    body += "<button type=\"submit\" name=\"decision\" value=\"allow\" class=\"wide\">Continue</button>";
    body += "<button type=\"submit\" name=\"decision\" value=\"deny\" class=\"quiet wide\">Cancel</button>";
    body += "</form>";
    return document("Sign in on this computer", body);
}

// Holds four independent forms, each posting to its own path. HTML forms submit only their own
// inputs, so the token field is built once and repeated in every form; a form added here needs it
// too.
std::string render_account(const AccountPage& page) {
    std::string csrf = hidden("csrf_token", page.csrf_token);
    std::string body = "<h1>Your account</h1><p class=\"muted\">" + html_escape(page.email) + "</p>";
    if (!page.notice.empty()) body += "<p class=\"notice\" role=\"status\">" + html_escape(page.notice) + "</p>";
    // The notice and the error stand above all the forms, so their text must make clear which form
    // they belong to.
    body += error_line(page.error);
    body += "<h2>Name</h2><form method=\"post\" action=\"/user/name\">" + csrf +
            "<label for=\"name\">Name</label><input id=\"name\" name=\"name\" type=\"text\" autocomplete=\"name\" "
            "required maxlength=\"200\" value=\"" +
            html_escape(page.name) +
            "\">"
            "<button type=\"submit\">Save name</button></form>";
    // Asks for the current password beside the new one, so the post can confirm who is typing and
    // not just that the browser is signed in. The autocomplete values tell password managers which
    // field to fill and which to save.
    body += "<h2>Password</h2><form method=\"post\" action=\"/user/password\">" + csrf +
            "<label for=\"current_password\">Current password</label><input id=\"current_password\" "
            "name=\"current_password\" type=\"password\" autocomplete=\"current-password\" required>"
            "<label for=\"new_password\">New password (at least " +
            std::to_string(page.min_password_length) +
            " characters)</label><input id=\"new_password\" name=\"new_password\" type=\"password\" "
            "autocomplete=\"new-password\" required minlength=\"" +
            std::to_string(page.min_password_length) +
            "\">"
            "<button type=\"submit\">Change password</button>"
            "<p class=\"muted\">Changing the password signs out every device and browser but this one.</p></form>";
    // This form ends every sign-in, while the next one concerns this browser alone. They differ
    // only in the path they post to, so the paths must not be swapped.
    body += "<h2>Sessions</h2><form method=\"post\" action=\"/user/sign-out-everywhere\">" + csrf +
            "<p class=\"muted\">Ends the sign-in of every device and browser, this one included.</p>"
            "<button type=\"submit\">Sign out everywhere</button></form>";
    body += "<form method=\"post\" action=\"/user/sign-out\">" + csrf +
            "<button type=\"submit\" class=\"quiet\">Sign out of this browser</button></form>";
    return document("Your account", body);
}

// Pass plain text for both arguments. The heading is used twice and escaped separately each time,
// here for the body and in document for the title; escaping it beforehand would show entities on
// the page.
std::string render_message(std::string_view heading, std::string_view text) {
    std::string body = "<h1>" + html_escape(heading) + "</h1><p>" + html_escape(text) + "</p>";
    return document(heading, body);
}

} // namespace penwold::auth
