#include "app/content_policy.h"
#include "app/menu.h"

#include <gtest/gtest.h>

using namespace penwold::app;

TEST(MenuActions, OwnItemsRunTheirExactLines) {
    struct Case {
        const char* identifier;
        MenuAction::Type type;
        const char* value;
    } cases[] = {
            {"find", MenuAction::Type::RunScript,
             "window.dispatchEvent(new KeyboardEvent('keydown', { key: 'f', metaKey: true }))"},
            {"new-document", MenuAction::Type::RunScript,
             "window.dispatchEvent(new KeyboardEvent('keydown', { key: 'n', metaKey: true }))"},
            {"reload", MenuAction::Type::RunScript, "window.location.reload()"},
            {"check-updates", MenuAction::Type::RunScript,
             "window.dispatchEvent(new CustomEvent('penwold:check-updates'))"},
            {"release-notes", MenuAction::Type::OpenUrl, "https://penwold.example/changelog"},
    };
    for (const auto& test : cases) {
        auto action = menu_action(test.identifier, "https://penwold.example/");
        ASSERT_TRUE(action) << test.identifier;
        EXPECT_EQ(action->type, test.type);
        EXPECT_EQ(action->value, test.value);
    }
    for (auto unknown : {"", "Find", "quit", "hide-others"})
        EXPECT_FALSE(menu_action(unknown, "https://penwold.example")) << unknown;
}

TEST(MenuBar, ApplicationMenuFirstAndEveryOwnItemHasAnAction) {
    auto bar = build_menu_bar("Penwold");
    std::vector<std::string> titles;
    for (const auto& menu : bar) titles.push_back(menu.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Penwold", "File", "Edit", "View", "Window"}));

    std::vector<std::string> own;
    for (const auto& menu : bar) {
        for (const auto& item : menu.items) {
            EXPECT_EQ(item.label.find("Hide Others"), std::string::npos);
            EXPECT_EQ(item.label.find("Show All"), std::string::npos);
            if (item.type != MenuItem::Type::Own) continue;
            own.push_back(item.identifier);
            EXPECT_TRUE(menu_action(item.identifier, "http://127.0.0.1:5290")) << item.identifier;
        }
    }
    EXPECT_EQ(own, (std::vector<std::string>{"check-updates", "release-notes", "new-document", "find", "reload"}));
    EXPECT_EQ(bar[0].items.front().label, "About Penwold");
    EXPECT_EQ(bar[0].items.back().standard, StandardItem::Quit);
}

TEST(MenuBar, EditingShortcutsStayWithThePageButOwnShortcutsAreTaken) {
    for (const auto& menu : build_menu_bar("Penwold")) {
        for (const auto& item : menu.items) {
            if (item.type == MenuItem::Type::Own && !item.accelerator.empty())
                EXPECT_EQ(item.shortcut, Shortcut::Intercept) << item.label;
            if (menu.title == "Edit" && item.type == MenuItem::Type::Standard)
                EXPECT_EQ(item.shortcut, Shortcut::DisplayOnly) << item.label;
        }
    }
}

TEST(ContentPolicy, BothVariants) {
    EXPECT_EQ(content_security_policy(PolicyVariant::Production, {"https://img.example", "https://avatars.example"}),
              "default-src 'self'; img-src 'self' data: https://img.example https://avatars.example; style-src 'self' "
              "'unsafe-inline'; "
              "script-src 'self'; connect-src 'self'; font-src 'self'; object-src 'none'; base-uri 'self'; form-action "
              "'self'; "
              "frame-ancestors 'none'");
    EXPECT_EQ(content_security_policy(PolicyVariant::Development, {}),
              "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; script-src 'self' "
              "'unsafe-inline'; "
              "connect-src 'self' ws://localhost:5273 ws://127.0.0.1:5273; font-src 'self'; object-src 'none'; "
              "base-uri 'self'; "
              "form-action 'self'; frame-ancestors 'none'");
}
