// Builder::run over GTK: the engine is set up, the windows are made on the first turn
// of the loop, and the process ends from inside the loop.
#include <cstdio>
#include <cstdlib>

#include "shell/app_core.h"
#include "shell/builder.h"
#include "shell/gtk/gtk_backend.h"

namespace quorvel::shell {
namespace {

struct FirstTurn {
    gtk::GtkBackend* backend;
    AppCore* core;
};

[[noreturn]] void stop(const std::string& error) {
    std::fprintf(stderr, "Failed to setup app: %s\n", error.c_str());
    std::fflush(stderr);
    std::exit(101);
}

gboolean first_turn(gpointer data) {
    auto* turn = static_cast<FirstTurn*>(data);
    const GeneratedContext& context = turn->core->context();
    // Configuration order: the splash window exists before the main window.
    for (const auto& window : context.configuration.windows) {
        if (!window.create) continue;
        if (auto made = turn->backend->create_window(window, context); !made) stop(made.error());
    }
    if (auto setup = turn->core->run_setup(); !setup) stop(setup.error());
    if (auto& observe = gtk::GtkBackend::started_observer()) observe(*turn->backend);
    delete turn;
    return G_SOURCE_REMOVE;
}

}  // namespace

Outcome Builder::run(GeneratedContext context) && {
    // The windows' class (WM_CLASS, the application id) is the identifier, whatever the
    // executable is called, so that the desktop pairs them with their entry and icon.
    // GTK's set-up would make the class a capitalised copy of the name.
    g_set_prgname(context.configuration.identifier.c_str());
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open a display");
    gdk_set_program_class(context.configuration.identifier.c_str());
    auto backend = std::make_unique<gtk::GtkBackend>();
    gtk::GtkBackend* gtk_backend = backend.get();
    if (auto ready = gtk_backend->prepare(context); !ready) return ready;
    auto core = std::make_shared<AppCore>(std::move(context), hooks_, std::move(backend));
    gtk_backend->attach(core.get());

    g_idle_add(first_turn, new FirstTurn{gtk_backend, core.get()});
    gtk_main();
    // Asked to exit: end here, with the requested code, while every object is alive.
    std::fflush(nullptr);
    std::exit(gtk_backend->exit_code());
}

}  // namespace quorvel::shell
