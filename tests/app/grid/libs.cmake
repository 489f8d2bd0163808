set(PELIDOR_TEST_EXTRA_LIBS PostgreSQL::PostgreSQL Qt6::Test)
