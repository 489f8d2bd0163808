#pragma once

namespace pelidor {

// What a database engine offers. Informational only: nothing branches on these flags.
struct DriverCapabilities {
    bool supportsSchemas = false;           // schemas inside a database
    bool supportsMultipleDatabases = false; // a connection can be opened to any of several
    bool supportsTransactionalDDL = false;  // DDL takes part in transactions

    friend bool operator==(const DriverCapabilities &, const DriverCapabilities &) = default;
};

} // namespace pelidor
