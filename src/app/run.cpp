/*
 * Starts the program by registering the page-load, command and setup callbacks on the default
 * shell builder. It then builds the application context on a thread sized by kContextThreadStack
 * and hands that context to the builder's run. Each failure before the event loop takes over ends
 * the process through stop_start_up.
 */
#include "app/run.h"

#include "app/context_thread.h"
#include "app/dispatcher.h"
#include "app/page_load.h"
#include "base/start_up.h"
#include "context/context.h"
#include "shell/builder.h"

namespace quorvel::app {

using base::stop_start_up;

void app_main() { run(); }

void run() {
    auto builder = shell::Builder::default_builder();
    builder.on_page_load(handle_main_page_loaded);
    builder.invoke_handler(dispatch_command);
    builder.setup(setup_hook);

    context::EmbeddedAssets assets = context::embedded_assets();
    auto built = run_on_sized_thread(kContextThreadStack, kContextThreadName, [assets = std::move(assets)]() mutable {
        return context::run_context_builder(std::move(assets));
    });
    if (!built) stop_start_up("unable to create thread with 8MiB stack", built.error());
    auto context = std::move(built).value();
    if (!context) stop_start_up("the generated context failed during its creation", context.error());

    auto ran = std::move(builder).run(std::move(context).value());
    if (!ran) stop_start_up("error while running app", ran.error());
}

}  // namespace quorvel::app
