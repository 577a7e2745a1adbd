/*
 * Holds the sign-in page as text compiled into the program, so serving it needs no file at run
 * time and cannot fail on a missing one.
 */
#include "signin/completion_page.h"

namespace penwold::signin {

namespace {

// A raw string that ends at the parenthesis followed by html and a quote, so the page may use
// quotes freely. Its script tries to close the tab after 1200 ms; browsers may refuse that for a
// tab no script opened, which is why the text also tells the reader that it can be closed.
constexpr std::string_view page = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Signed in to Penwold</title>
<style>
:root { color-scheme: light dark; --paper: #fbfaf7; --ink: #2b2a26; --quiet: #6f6a5f; }
@media (prefers-color-scheme: dark) {
  :root { --paper: #15140f; --ink: #e9e5db; --quiet: #918b7e; }
}
html, body { height: 100%; margin: 0; }
body {
  display: flex; align-items: center; justify-content: center;
  background: var(--paper); color: var(--ink);
  font: 15px/1.65 ui-serif, "Iowan Old Style", Georgia, serif;
}
main {
  box-sizing: border-box; max-width: 27rem; width: 100%; padding: 2rem;
  text-align: center;
  animation: rise 0.5s ease-out both;
}
svg { display: block; margin: 0 auto 1rem; }
h1 { font-size: 1.375rem; font-weight: 600; margin: 0 0 .5rem; }
p { color: var(--quiet); font-size: .9375rem; margin: 0; }
@keyframes rise { from { opacity: 0; transform: translateY(6px); } to { opacity: 1; transform: none; } }
@media (prefers-reduced-motion: reduce) { main { animation: none; } }
</style>
</head>
<body>
<main>
<svg width="34" height="34" viewBox="0 0 34 34" aria-hidden="true">
<circle cx="17" cy="17" r="15.5" fill="none" stroke="currentColor" stroke-width="1.5"/>
<path d="M11 24.5 L20.5 9.5 L24 11.8 L14.6 26.6 L10.6 27.6 Z" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linejoin="round"/>
<path d="M10.6 27.6 L14.6 26.6" stroke="currentColor" stroke-width="1.5" stroke-linecap="round"/>
</svg>
<h1>You're signed in.</h1>
<p>Penwold is ready — you can close this tab.</p>
</main>
<script>
setTimeout(function () { try { window.close(); } catch (e) {} }, 1200);
</script>
</body>
</html>
)html";

} // namespace

// The view points into a literal that lasts as long as the program, so callers may keep it without
// copying.
std::string_view completion_page() {
    return page;
}

} // namespace penwold::signin
