# The tests check signatures with OpenSSL itself, and use libssh directly to set session options
# that our own layer never sets and to look at a key's type.
set(PELIDOR_TEST_EXTRA_LIBS OpenSSL::Crypto PkgConfig::LIBSSH)
