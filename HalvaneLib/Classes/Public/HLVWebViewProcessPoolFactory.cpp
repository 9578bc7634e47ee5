#include "HLVWebViewProcessPoolFactory.h"

namespace halvane {

HLVWebViewProcessPoolFactory& HLVWebViewProcessPoolFactory::sharedFactory() {
  // A function-local static: its first construction is safe against
  // concurrent first calls.
  static HLVWebViewProcessPoolFactory factory;
  return factory;
}

}  // namespace halvane
