-- E-mail addresses are told apart without regard to letter case, as mail
-- systems read them: "ERIN@example.org" is the address of the account of
-- "erin@example.org", for registration and for sign-in alike. Each address
-- is kept as it was typed.
--
-- Databases made before may hold addresses that differ in case alone on
-- two accounts. They are kept as they are, as the pairs of equal addresses
-- were: the oldest account of each such address holds it (sign-in by the
-- address finds the oldest), and the younger ones are marked as duplicates
-- and left out of the index, which now compares without regard to case.

-- +migrate Up
UPDATE users SET duplicate_email = 1
    WHERE email <> '' AND duplicate_email = 0
      AND EXISTS (SELECT 1 FROM users older
                  WHERE older.email = users.email COLLATE NOCASE AND older.id < users.id);
DROP INDEX users_unique_email;
CREATE UNIQUE INDEX users_unique_email ON users (email COLLATE NOCASE) WHERE duplicate_email = 0 AND email <> '';

-- +migrate Down
DROP INDEX users_unique_email;
CREATE UNIQUE INDEX users_unique_email ON users (email) WHERE duplicate_email = 0 AND email <> '';
