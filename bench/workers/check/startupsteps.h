// The steps of a start-up that `bench-check startup` takes one after the
// other in one process (startup.cpp), by the keys of its report, and how the
// start-up and memory figures name them. Each step is reported under its key
// with its time in ms, and under key + rssKb and key + hwmKb with the resident
// size and its peak once it is done; `start`, before any step, has the
// resident size alone.
#pragma once

namespace StartUpStep {

constexpr char start[] = "start";
constexpr char application[] = "application";
constexpr char fontsSetUp[] = "fonts_set_up";
constexpr char labelWindowShown[] = "label_window_shown";
constexpr char globalInit[] = "global_init";
constexpr char formBuilt[] = "form_built";
constexpr char formShown[] = "form_shown";
constexpr char formPainted[] = "form_painted";
constexpr char mainWindowBuilt[] = "mainwindow_built";
constexpr char checkAgain[] = "check_again";

constexpr char rssKb[] = ".rss_kb";
constexpr char hwmKb[] = ".hwm_kb";

struct Step
{
    const char *key;
    const char *label;
    const char *timeNote; // in "Where start-up time goes"
    const char *memoryNote; // in "Where memory at rest goes"
};

// In the order they are taken, after `start`.
constexpr Step steps[] = {
    { application, "QApplication", "connects to the X server", "connects to the X server" },
    { fontsSetUp, "the first text laid out",
        "the font database and the first font set up: part \"fonts\"",
        "the font database and the first font" },
    { labelWindowShown, "a window with one label shown", "first widget: style, text layout, paint",
        "first widget: style" },
    { globalInit, "curl_global_init", "OpenSSL's configuration", "" },
    { formBuilt, "the launcher's form built (setupUi)", "widgets, texts, style sheets",
        "widgets, texts, style sheets" },
    { formShown, "the form shown", "polish with style sheets, layout, up to the map",
        "polish with style sheets, layout" },
    { formPainted, "the form exposed and painted", "after the map: not in the time to it",
        "its backing store" },
    { mainWindowBuilt, "a MainWindow built", "form again, first check", "form again, first check" },
    { checkAgain, "one more check", "≈ a later check's own share", "" },
};

} // namespace StartUpStep
