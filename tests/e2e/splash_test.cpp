// The splash page in the real engine: the security policy it is served under, what it
// shows for each status, browser event and command answer, and how it looks.
//
// quorvel-e2e is the shipped program with the test probe. quorvel-splash-host is the real
// window shell over the real context with what the shipped program lacks: a tampered copy
// of the splash page, a page with an un-nonced style, splash commands that the test's
// server answers (and can hold), and a page script that starts every page offline
// (splash_host.cpp).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "e2e/harness.h"

namespace quorvel::e2e {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

const char kSplash[] = "splashscreen";

// The main page must not load at an accepted address, or the splash window goes.
Response held_app() { return Response{200, "text/html", "<title>app</title>", {}, /*hold=*/true}; }

Response answer(const std::string& json_text, bool hold = false) {
    return Response{200, "application/json", json_text, {}, hold};
}

std::string target_of(const HttpServer& server) { return server.origin() + "/app"; }

// --- What the user reads ----------------------------------------------------------------

struct KindTexts {
    std::string sentence;
    Lines tips;
};

const KindTexts kOffline{"Aucune connexion internet détectée.",
                         {"Reconnectez le Wi\u2011Fi ou le câble réseau.", "Vérifiez que vous êtes bien en ligne.",
                          "Cliquez sur « Réessayer » une fois reconnecté."}};
const KindTexts kTimeout{
    "Le serveur met trop de temps à répondre.",
    {"Le serveur peut être arrêté ou surchargé.", "En développement, lancez yarn dev.", "Patientez puis réessayez."}};
const KindTexts kOther{"Le service est momentanément inaccessible.",
                       {"Vérifiez votre connexion internet.", "Assurez-vous que le serveur Quorvel est démarré.",
                        "Réessayez dans quelques instants."}};

const Lines kBrand{"Q", "Quorvel", "Point de vente intelligent"};

Lines with_target(Lines lines, const std::string& target) {
    if (!target.empty()) lines.push_back(target);
    return lines;
}

// The card as the user sees it, line by line.
Lines loading(const std::string& title, const std::string& message, const std::string& target) {
    Lines lines = kBrand;
    lines.insert(lines.end(), {title, message});
    return with_target(std::move(lines), target);
}

Lines error(const std::string& title, const KindTexts& kind, const std::string& detail, const std::string& target) {
    Lines lines = kBrand;
    lines.insert(lines.end(), {title, kind.sentence, detail});
    lines.insert(lines.end(), kind.tips.begin(), kind.tips.end());
    lines.insert(lines.end(), {"Réessayer", "Quitter"});
    return with_target(std::move(lines), target);
}

Lines offline_at_start(const std::string& target) {
    return error("Hors ligne", kOffline, "Aucune connexion internet n'a été détectée sur cet appareil.", target);
}

// innerText leaves out what is not displayed, such as the inactive panel.
const char kVisibleLines[] =
    "return document.querySelector('main.shell').innerText.split('\\n').map(l => l.trim()).filter(l => l !== '')";

// The splash page of a running program, as its user and the shell see it.
class SplashPage {
public:
    explicit SplashPage(Program& program) : program_(program) {}

    json visible() { return program_.eval(kSplash, kVisibleLines); }
    bool visible_until(const Lines& expected) { return program_.eval_until(kSplash, kVisibleLines, json(expected)); }
    json eval(const std::string& body) { return program_.eval(kSplash, body); }

    // Statuses sent before the page listens are lost; this one is resent until it shows.
    // A counting listener added after the page's own then tells when a status has been
    // handled, whether or not it changed anything.
    void wait_until_listening() {
        const json marker{{"state", "loading"}, {"title", "Prêt ?"}, {"message", "sonde"}};
        ASSERT_TRUE(wait_until(
            [&] {
                program_.probe({{"op", "emit"}, {"event", "splash-status"}, {"payload", marker}});
                return eval("return document.getElementById('loading-text').textContent") == "sonde";
            },
            bounds().page));
        ASSERT_EQ(eval("window.__statuses = 0;"
                       "await window.__SHELL__.event.listen('splash-status', () => { window.__statuses += 1; });"
                       "return true"),
                  true);
    }

    // Through the shell's event channel, as the program sends it; returns once handled.
    void send_status(const json& payload) {
        ASSERT_EQ(program_.probe({{"op", "emit"}, {"event", "splash-status"}, {"payload", payload}}),
                  json({{"ok", true}}));
        ++sent_;
        program_.eval_until(kSplash, "return window.__statuses", sent_, bounds().page);
    }

    void browser_event(const std::string& name) {
        ASSERT_EQ(eval("window.dispatchEvent(new Event('" + name + "')); return true"), true);
    }

    json retry_disabled() { return eval("return document.getElementById('btn-retry').disabled"); }
    void click_retry() { ASSERT_EQ(eval("document.getElementById('btn-retry').click(); return true"), true); }

private:
    Program& program_;
    int sent_ = 0;
};

// --- The security policy as served --------------------------------------------------------

TEST(SplashPolicy, TheShippedSplashPageRunsUnderTheServedPolicy) {
    HttpServer server;
    server.route("/app", held_app());
    Program program(server.origin());
    SplashPage splash(program);

    // Its script ran and reached the program: the address from get_splash_info…
    EXPECT_TRUE(program.eval_until(kSplash, "return document.getElementById('target-url').textContent",
                                   target_of(server), bounds().page));
    // …and its listener gets the shell's events.
    splash.wait_until_listening();

    // Its nonced style applies.
    EXPECT_EQ(splash.eval("return [getComputedStyle(document.getElementById('panel-error')).display,"
                          " getComputedStyle(document.body).overflow,"
                          " getComputedStyle(document.getElementById('target-url')).color]"),
              json({"none", "hidden", "rgb(100, 116, 139)"}));

    // The policy is in force although it lists 'unsafe-inline': a script or a style that
    // the page did not carry is refused.
    EXPECT_EQ(splash.eval("const script = document.createElement('script');"
                          "script.textContent = 'window.__added = true';"
                          "document.body.append(script);"
                          "const style = document.createElement('style');"
                          "style.textContent = '#target-url { color: rgb(255, 0, 0) }';"
                          "document.head.append(style);"
                          "return [window.__added === true,"
                          " getComputedStyle(document.getElementById('target-url')).color]"),
              json({false, "rgb(100, 116, 139)"}));
}

TEST(SplashPolicy, OnlyTheRegisteredScriptAndTheNoncedStyleApply) {
    HttpServer server;
    server.route("/get_splash_info", answer(json{{"targetUrl", target_of(server)}}.dump()));
    Program program(Launch{server.origin(), "quorvel-splash-host"});
    SplashPage splash(program);

    // The real page runs here too: it starts offline and says so.
    ASSERT_TRUE(splash.visible_until(offline_at_start(target_of(server))));
    ASSERT_TRUE(program.eval_until("tampered", "return document.readyState", "complete", bounds().page));
    ASSERT_TRUE(program.eval_until("unnonced", "return document.readyState", "complete", bounds().page));

    // The two scripts differ in exactly one character.
    const char script_text[] = "return document.querySelector('script').textContent";
    const std::string real = program.eval(kSplash, script_text).get<std::string>();
    const std::string tampered = program.eval("tampered", script_text).get<std::string>();
    ASSERT_EQ(real.size(), tampered.size());
    std::size_t differences = 0;
    for (std::size_t i = 0; i < real.size(); ++i) differences += real[i] != tampered[i];
    EXPECT_EQ(differences, 1u);

    // Going offline reaches the real page's handler; the tampered page has no handler,
    // because its script never ran.
    const char go_offline[] =
        "window.dispatchEvent(new Event('offline'));"
        "return [document.querySelector('.panel.active').id, document.getElementById('error-title').textContent]";
    EXPECT_EQ(program.eval(kSplash, go_offline), json({"panel-error", "Connexion perdue"}));
    EXPECT_EQ(program.eval("tampered", go_offline), json({"panel-loading", "Connexion impossible"}));

    // The engine reports a refusal on a task of its own: it may come after the load.
    auto refusals = [&](const std::string& window) {
        json last;
        wait_until([&] { return (last = program.eval(window, "return window.__violations")) != json::array(); },
                   bounds().page);
        return last.is_array() ? last.get<Lines>() : Lines{last.dump()};
    };
    EXPECT_EQ(program.eval(kSplash, "return window.__violations"), json::array());
    EXPECT_THAT(refusals("tampered"), testing::ElementsAre(testing::StartsWith("script-src")));

    // With a nonce in style-src, 'unsafe-inline' no longer admits a style element.
    EXPECT_EQ(program.eval("unnonced", "return getComputedStyle(document.getElementById('nonced')).color"),
              "rgb(0, 128, 0)");
    EXPECT_NE(program.eval("unnonced", "return getComputedStyle(document.getElementById('unnonced')).color"),
              "rgb(255, 0, 0)");
    EXPECT_THAT(refusals("unnonced"), testing::ElementsAre(testing::StartsWith("style-src")));
}

// --- What the page shows ----------------------------------------------------------------

struct Step {
    const char* what;
    json status;                    // sent as "splash-status"…
    const char* browser = nullptr;  // …unless this names a window event
    Lines expected;
};

TEST(SplashPage, ShowsEachStatusAndBrowserEventAsItComes) {
    HttpServer server;
    server.route("/app", held_app());
    const auto started = std::chrono::steady_clock::now();
    Program program(server.origin());
    SplashPage splash(program);
    const std::string target = target_of(server);
    ASSERT_TRUE(
        program.eval_until(kSplash, "return document.getElementById('target-url').textContent", target, bounds().page));
    splash.wait_until_listening();

    const std::string timeout_detail =
        "Impossible de joindre " + target + ". Vérifiez votre connexion internet ou que le serveur est démarré.";
    const std::string default_detail = "Impossible d'ouvrir l'application.";
    const Lines dns = error("Serveur introuvable", kOther, "getaddrinfo failed", target);
    const Lines defaults = error("Connexion impossible", kOther, default_detail, target);
    const Lines lost = error("Connexion perdue", kOffline, "L'application a perdu l'accès à internet.", target);
    const json shell_loading{
        {"message", "Connexion à Quorvel…"}, {"state", "loading"}, {"title", "Chargement en cours"}};

    const Step steps[] = {
        {"the shell's loading status", shell_loading, nullptr,
         loading("Chargement en cours", "Connexion à Quorvel…", target)},
        {"an offline error",
         json({{"state", "error"}, {"kind", "offline"}, {"message", "Réseau coupé"}, {"detail", "Câble débranché"}}),
         nullptr, error("Réseau coupé", kOffline, "Câble débranché", target)},
        {"the watchdog's timeout status",
         json({{"detail", timeout_detail},
               {"kind", "timeout"},
               {"message", "Connexion trop lente"},
               {"state", "error"}}),
         nullptr, error("Connexion trop lente", kTimeout, timeout_detail, target)},
        {"an error of another kind",
         json({{"state", "error"},
               {"kind", "dns"},
               {"message", "Serveur introuvable"},
               {"detail", "getaddrinfo failed"}}),
         nullptr, dns},
        {"a status of unknown state", json({{"state", "ready"}, {"title", "Prêt"}, {"message", "Tout va bien"}}),
         nullptr, dns},
        {"a null payload", nullptr, nullptr, dns},
        {"a kind that differs only in case",
         json({{"state", "error"}, {"kind", "Timeout"}, {"message", "Lent"}, {"detail", "trente secondes"}}), nullptr,
         error("Lent", kOther, "trente secondes", target)},
        {"a loading status with its own title",
         json({{"state", "loading"}, {"title", "Mise à jour"}, {"message", "Un instant…"}}), nullptr,
         loading("Mise à jour", "Un instant…", target)},
        {"an error without kind, message or detail", json({{"state", "error"}}), nullptr, defaults},
        {"a loading status with an empty title",
         json({{"state", "loading"}, {"title", ""}, {"message", "Encore un instant"}}), nullptr,
         loading("Chargement en cours", "Encore un instant", target)},
        {"an error whose kind, message and detail are empty",
         json({{"state", "error"}, {"kind", ""}, {"message", ""}, {"detail", ""}}), nullptr, defaults},
        {"a loading status without title or message", json({{"state", "loading"}}), nullptr,
         loading("Chargement en cours", "Connexion à l'application…", target)},
        {"an offline error without detail", json({{"state", "error"}, {"kind", "offline"}, {"message", "Coupure"}}),
         nullptr, error("Coupure", kOffline, default_detail, target)},
        {"a timeout error without message",
         json({{"state", "error"}, {"kind", "timeout"}, {"detail", "toujours rien"}}), nullptr,
         error("Connexion impossible", kTimeout, "toujours rien", target)},
        {"the shell's loading status again", shell_loading, nullptr,
         loading("Chargement en cours", "Connexion à Quorvel…", target)},
        {"the browser goes offline while loading", nullptr, "offline", lost},
        {"the browser comes back online", nullptr, "online", lost},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.browser)
            splash.browser_event(step.browser);
        else
            splash.send_status(step.status);
        EXPECT_EQ(splash.visible(), json(step.expected));
    }
    if (HasFailure() && std::chrono::steady_clock::now() - started >= kLoadWatchdog)
        ADD_FAILURE() << "the steps took longer than the load watchdog's 25 s: its timeout status may have mixed in";
}

TEST(SplashPage, StartingOfflineShowsItOnceTheTargetIsKnown) {
    HttpServer server;
    server.route("/get_splash_info", answer(json{{"targetUrl", target_of(server)}}.dump(), /*hold=*/true));
    Program program(Launch{server.origin(), "quorvel-splash-host"});
    SplashPage splash(program);

    // The page has asked for the target address and waits for the answer.
    ASSERT_TRUE(wait_until([&] { return server.hits("/get_splash_info") == 1; }, bounds().page));
    EXPECT_EQ(splash.visible(), json(loading("Chargement en cours", "Connexion à l'application…", "")));

    server.release_held();
    EXPECT_TRUE(splash.visible_until(offline_at_start(target_of(server))));
}

TEST(SplashPage, ARetryIsPendingUntilTheShellAnswersAndShowsItsRejectionAsText) {
    HttpServer server;
    server.route("/get_splash_info", answer(json{{"targetUrl", target_of(server)}}.dump()));
    server.route("/retry_app_load", Response{500, "text/plain", "<b>x</b>", {}, /*hold=*/true});
    Program program(Launch{server.origin(), "quorvel-splash-host"});
    SplashPage splash(program);
    const std::string target = target_of(server);
    ASSERT_TRUE(splash.visible_until(offline_at_start(target)));

    splash.click_retry();
    ASSERT_TRUE(wait_until([&] { return server.hits("/retry_app_load") == 1; }, bounds().page));
    EXPECT_EQ(splash.visible(), json(loading("Reconnexion", "Nouvelle tentative de connexion…", target)));
    EXPECT_EQ(splash.retry_disabled(), true) << "while the call is pending";

    server.release_held();
    EXPECT_TRUE(splash.visible_until(error("Échec de la reconnexion", kOther, "<b>x</b>", target)));
    EXPECT_EQ(splash.eval("return document.getElementById('error-detail').childElementCount"), 0);
    EXPECT_EQ(splash.retry_disabled(), false);

    // A retry that succeeds leaves the loading state until the shell says more.
    server.route("/retry_app_load", answer("null"));
    splash.click_retry();
    ASSERT_TRUE(wait_until([&] { return server.hits("/retry_app_load") == 2; }, bounds().page));
    EXPECT_TRUE(
        program.eval_until(kSplash, "return document.getElementById('btn-retry').disabled", false, bounds().page));
    EXPECT_EQ(splash.visible(), json(loading("Reconnexion", "Nouvelle tentative de connexion…", target)));
}

// --- How it looks -------------------------------------------------------------------------

// The active panel has faded in and the fonts have settled (loaded, or given up).
const char kSettled[] =
    "const panel = document.querySelector('.panel.active');"
    "await Promise.all(panel.getAnimations().map(a => a.finished));"
    "await document.fonts.ready;"
    "return true";

TEST(SplashLook, LoadingAndTimeoutScreensAreWrittenAsPictures) {
    HttpServer server;
    server.route("/app", held_app());
    Program program(server.origin());
    const std::filesystem::path folder = QUORVEL_ARTEFACTS_DIR;
    std::filesystem::create_directories(folder);

    auto snapshot = [&](const std::string& name) {
        const std::string path = (folder / name).string();
        std::filesystem::remove(path);
        ASSERT_EQ(program.eval(kSplash, kSettled), true);
        auto reply = program.probe({{"op", "snapshot"}, {"window", kSplash}, {"path", path}});
        ASSERT_TRUE(reply.value("ok", false)) << reply.dump();
        EXPECT_EQ(reply["value"], json({{"width", 460}, {"height", 580}})) << "the whole window";
        EXPECT_GT(std::filesystem::file_size(path), 0u);
        std::cout << "wrote " << path << "\n";
    };

    ASSERT_TRUE(program.eval_until(kSplash, "return document.getElementById('target-url').textContent",
                                   target_of(server), bounds().page));
    snapshot("splash-loading.png");

    // The program's own timeout status, 25 s after start.
    ASSERT_TRUE(program.eval_until(kSplash, "return document.getElementById('error-title').textContent",
                                   "Connexion trop lente", kLoadWatchdog + bounds().page));
    snapshot("splash-timeout.png");
}

}  // namespace
}  // namespace quorvel::e2e
