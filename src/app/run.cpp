#include "app/run.h"

#include <cstdio>
#include <cstdlib>

#include "app/context_thread.h"
#include "app/dispatcher.h"
#include "app/page_load.h"
#include "context/context.h"
#include "shell/builder.h"

namespace quorvel::app {
namespace {

[[noreturn]] void stop(const char* message, const std::string& error) {
    std::fprintf(stderr, "%s: %s\n", message, error.c_str());
    std::fflush(stderr);
    std::exit(101);
}

}  // namespace

void app_main() { run(); }

void run() {
    auto builder = shell::Builder::default_builder();
    builder.on_page_load(handle_main_page_loaded);
    builder.invoke_handler(dispatch_command);
    builder.setup(setup_hook);

    context::EmbeddedAssets assets = context::embedded_assets();
    auto built = run_on_sized_thread(kContextThreadStack, kContextThreadName,
                                     [assets = std::move(assets)]() mutable {
                                         return context::run_context_builder(std::move(assets));
                                     });
    if (!built) stop("unable to create thread with 8MiB stack", built.error());
    auto context = std::move(built).value();
    if (!context) stop("the generated context failed during its creation", context.error());

    auto ran = std::move(builder).run(std::move(context).value());
    if (!ran) stop("error while running app", ran.error());
}

}  // namespace quorvel::app
