#include "core/util/TLSLibrary.h"

#include <openssl/crypto.h>

namespace pelidor {

void initializeTLSLibrary()
{
    // Only the first initialisation decides whether the clean-up is registered.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

} // namespace pelidor
