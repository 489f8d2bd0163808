# The tests check signatures with OpenSSL itself and drive libssh directly where our own layer
# has no say (for instance to read back a session's options).
set(PELIDOR_TEST_EXTRA_LIBS OpenSSL::Crypto PkgConfig::LIBSSH)
