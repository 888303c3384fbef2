// Builder::run over GTK: the engine is set up, the windows are made on the first turn
// of the loop, and the process ends from inside the loop.
#include <cstdlib>

#include "base/start_up.h"
#include "shell/app_core.h"
#include "shell/builder.h"
#include "shell/gtk/gtk_backend.h"

namespace quorvel::shell {
namespace {

struct FirstTurn {
    gtk::GtkBackend* backend;
    AppCore* core;
};

gboolean first_turn(gpointer data) {
    auto* turn = static_cast<FirstTurn*>(data);
    if (auto started = turn->core->start(); !started) base::stop_start_up("Failed to setup app", started.error());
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
