"""The test PostgreSQL as the scenario's checks see it: psql as the test superuser, never as the
role the program logs in with."""

import csv
import io
import os
import secrets
import subprocess


class Server:
    def __init__(self, env):
        self.host = env["PELIDOR_TEST_PG_HOST"]
        self.port = env["PELIDOR_TEST_PG_PLAIN_PORT"]
        self.superuser = env["PELIDOR_TEST_PG_SUPERUSER"]
        self.superpassword = env["PELIDOR_TEST_PG_SUPERPASSWORD"]
        suffix = secrets.token_hex(4)
        # The program's own role and database, made for this run.
        self.role = f"day_{suffix}"
        self.password = secrets.token_urlsafe(18)
        self.database = f"day_{suffix}"
        self.other_databases = []

    def psql(self, sql, database=None, csv_output=False):
        """Runs SQL as the superuser; returns the rows (lists of strings) it printed."""
        args = ["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", self.host, "-p", str(self.port),
                "-U", self.superuser, "-d", database or self.database, "-c", sql]
        args += ["--csv"] if csv_output else ["-A", "-t"]
        env = dict(os.environ, PGPASSWORD=self.superpassword, PGCONNECT_TIMEOUT="10")
        result = subprocess.run(args, env=env, capture_output=True, text=True, timeout=120)
        if result.returncode != 0:
            raise RuntimeError(f"psql failed: {result.stderr.strip()}\n{sql}")
        if csv_output:
            return list(csv.reader(io.StringIO(result.stdout)))
        return [line.split("|") for line in result.stdout.splitlines() if line]

    def scalar(self, sql, database=None):
        rows = self.psql(sql, database)
        return rows[0][0] if rows else None

    def create_fixture(self):
        """The role, its database and a table of 2,500 rows with a primary key."""
        self.psql(f"CREATE ROLE {self.role} LOGIN PASSWORD '{self.password}'", database="postgres")
        self.psql(f"CREATE DATABASE {self.database} OWNER {self.role}", database="postgres")
        self.psql(f"""
            SET ROLE {self.role};
            CREATE SCHEMA shop;
            CREATE TABLE shop.orders (
                id integer PRIMARY KEY,
                customer text NOT NULL,
                colour text NOT NULL,
                quantity integer NOT NULL
            );
            INSERT INTO shop.orders
            SELECT n, 'customer ' || n, (ARRAY['red', 'green', 'blue', 'amber'])[1 + n % 4], n % 17
            FROM generate_series(1, 2500) AS n;
        """)

    def create_database(self, suffix, options):
        """Another database of the program's role, dropped with the fixture."""
        database = f"{self.database}_{suffix}"
        self.psql(f"CREATE DATABASE {database} OWNER {self.role} {options}", database="postgres")
        self.other_databases.append(database)
        return database

    def drop_fixture(self):
        try:
            for database in self.other_databases:
                self.psql(f"DROP DATABASE IF EXISTS {database} WITH (FORCE)", database="postgres")
            self.psql(f"DROP DATABASE IF EXISTS {self.database} WITH (FORCE)", database="postgres")
            self.psql(f"DROP ROLE IF EXISTS {self.role}", database="postgres")
        except Exception:
            pass

    def backends_of_role(self):
        return int(self.scalar(f"SELECT count(*) FROM pg_stat_activity WHERE usename = '{self.role}'",
                               database="postgres"))

    def url(self):
        return f"postgresql://{self.role}:{self.password}@{self.host}:{self.port}/{self.database}"
