#pragma once
// The app's file systems for a plugin that takes a file: the file service
// (the "File" feature of config.xml), made on first use like any plugin, seen
// only through its FileSystems interface. None when the app has no file
// service.
//
// Thread rule: main thread (the plugin lookup); the FileSystems it answers
// may then be used from any thread.
#include "HLVCommandDelegate.h"
#include "HLVPlugin.h"
#include "Platform/FileSystems.h"

#include <memory>

namespace halvane {

inline std::shared_ptr<FileSystems> appFileSystems(HLVCommandDelegate* delegate) {
  return delegate ? std::dynamic_pointer_cast<FileSystems>(delegate->getCommandInstance("File")) : nullptr;
}

}  // namespace halvane
