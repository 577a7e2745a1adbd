#include "app/navigation.h"

#include <gtest/gtest.h>

using namespace penwold;
using app::NavigationKind;
using app::NavigationVerdict;

TEST(Navigation, TheWindowStaysOnThePagesOriginAndTheRestGoesOutside) {
    const auto page = parse_url("http://127.0.0.1:5274/").release_value();
    constexpr auto in_window = NavigationKind::InWindow;
    constexpr auto new_window = NavigationKind::NewWindow;
    struct Case {
        const char* target;
        NavigationKind kind;
        NavigationVerdict verdict;
    } cases[] = {
            {"http://127.0.0.1:5274/", in_window, NavigationVerdict::Load},
            {"http://127.0.0.1:5274/projects/7?x#y", in_window, NavigationVerdict::Load},
            // One window: the page never opens itself in another.
            {"http://127.0.0.1:5274/projects/7", new_window, NavigationVerdict::Refuse},
            // Another local server is as foreign as any site.
            {"http://127.0.0.1:5275/", in_window, NavigationVerdict::OpenOutside},
            {"http://localhost:5274/", in_window, NavigationVerdict::OpenOutside},
            {"https://127.0.0.1:5274/", in_window, NavigationVerdict::OpenOutside},
            {"https://example.com/help", in_window, NavigationVerdict::OpenOutside},
            {"https://example.com/help", new_window, NavigationVerdict::OpenOutside},
            {"http://127.0.0.1:5274@example.com/", in_window, NavigationVerdict::OpenOutside},
            // Frames the page makes for itself.
            {"about:blank", in_window, NavigationVerdict::Load},
            {"about:srcdoc", in_window, NavigationVerdict::Load},
            {"about:blank", new_window, NavigationVerdict::Refuse},
            {"blob:http://127.0.0.1:5274/4b1c-9e", in_window, NavigationVerdict::Load},
            {"blob:http://127.0.0.1:9999/4b1c-9e", in_window, NavigationVerdict::Refuse},
            // Neither the window nor the browser: files dropped on the window,
            // inline documents, other schemes, nonsense.
            {"file:///home/writer/notes.html", in_window, NavigationVerdict::Refuse},
            {"data:text/html,<script>1</script>", in_window, NavigationVerdict::Refuse},
            {"about:config", in_window, NavigationVerdict::Refuse},
            {"mailto:writer@example.com", new_window, NavigationVerdict::Refuse},
            {"javascript:alert(1)", in_window, NavigationVerdict::Refuse},
            {"", in_window, NavigationVerdict::Refuse},
            {"not a url", new_window, NavigationVerdict::Refuse},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.target) + (test.kind == new_window ? " (new window)" : ""));
        EXPECT_EQ(app::decide_navigation(page, test.target, test.kind), test.verdict);
    }
}

TEST(Navigation, ADevelopmentPageKeepsItsOwnOrigin) {
    const auto page = parse_url("http://localhost:5173/src/index.html").release_value();
    EXPECT_EQ(app::decide_navigation(page, "http://localhost:5173/@vite/client", NavigationKind::InWindow),
              NavigationVerdict::Load);
    EXPECT_EQ(app::decide_navigation(page, "http://127.0.0.1:5274/", NavigationKind::InWindow),
              NavigationVerdict::OpenOutside);
}
