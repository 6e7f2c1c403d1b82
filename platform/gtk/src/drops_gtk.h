// SPDX-License-Identifier: MIT
// Drags from other programs over a web view: the engine never sees them. A
// document that listens for drag events gets them from the core, with the
// files' paths; for every other one nothing is read of the drag and the
// pointer shows that nothing can be dropped.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gobject_ptr.h"
#include "platform/backend.h"

namespace platform::backend {

struct Window;

// The drag from another program that is over the web view now.
struct ForeignDrag {
  gtk::GObjectPtr<GdkDragContext> context;
  std::uint64_t serial = 0;  // tells a late leave from one of the drag after it
  bool takes = false;        // the document listens for drag events
  bool entered = false;      // the page was told the drag entered
  bool reading = false;      // the paths were asked for and have not come yet
  bool dropped = false;      // dropped while reading: the drop waits for them
  std::vector<std::string> paths;
  PhysicalPosition position;  // the last one the drag reported
  guint32 drop_time = 0;
};

// Takes the drags of other programs from `window`'s web view, before the engine.
void watch_foreign_drags(Window& window);

}  // namespace platform::backend
