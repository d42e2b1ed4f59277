#include "CatalogueText.h"

#if ZORLA_HAVE_SETUP_CORE
#include "SetupCore/MessageCatalogue.h"
#endif

namespace setup::detail {

std::u16string catalogueText(unsigned number) {
#if ZORLA_HAVE_SETUP_CORE
  return messageText(number);
#else
  // Until the message catalogue is part of the build: the English texts of
  // the two messages this library shows.
  switch (number) {
    case 18: return u"Notice";
    case 282: return u"OK";
    default: return {};
  }
#endif
}

}  // namespace setup::detail
