// Page-load events as the shell reports them to the program.
#pragma once

#include "url/url.h"

namespace quorvel::shell {

enum class PageLoadKind {
    Started,   // new content began to load (the navigation committed)
    Finished,  // the navigation completed, successfully or not
};

struct PageLoadEvent {
    PageLoadKind kind;
    url::Url url;
    // Set on the finished event of a navigation that committed no document: one the
    // engine reported as failed before committing (connection refused, name not
    // resolved, cancelled…) or one that a newer request replaced first. A navigation
    // that committed its document is not failed, whatever happened after the commit.
    bool failed = false;
};

}  // namespace quorvel::shell
