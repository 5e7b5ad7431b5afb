-- Two things of the accounts.
--
-- A credential stamp per account: a random number that every write of the
-- password replaces. A session carries the stamp of its sign-in, so a
-- password change (also one made by the operator's tool in another process)
-- ends every session that was started before it.
--
-- One e-mail address per account: sign-in takes the address in place of the
-- name, so two accounts sharing one could not both sign in by it. The unique
-- index makes the second of two simultaneous registrations fail. Databases
-- made before it may already hold such pairs; their accounts and addresses
-- are kept as they are (an address is no one else's to take away): the
-- oldest account of each address holds it, and the younger ones are marked
-- as duplicates and left out of the index. Sign-in by such an address finds
-- the oldest account, as it did before. A marked account whose address is
-- changed takes part in the index again. Accounts without an address
-- (none can be made so today; older databases may hold several) are left
-- out as well: an empty address is nobody's.

-- +migrate Up
ALTER TABLE users ADD COLUMN credential_stamp INTEGER NOT NULL DEFAULT 0;
ALTER TABLE users ADD COLUMN duplicate_email INTEGER NOT NULL DEFAULT 0;
UPDATE users SET duplicate_email = 1
    WHERE email <> ''
      AND EXISTS (SELECT 1 FROM users older WHERE older.email = users.email AND older.id < users.id);
CREATE UNIQUE INDEX users_unique_email ON users (email) WHERE duplicate_email = 0 AND email <> '';
CREATE TRIGGER users_email_changed AFTER UPDATE OF email ON users
    WHEN NEW.email <> OLD.email AND NEW.duplicate_email <> 0
BEGIN
    UPDATE users SET duplicate_email = 0 WHERE id = NEW.id;
END;

-- +migrate Down
DROP TRIGGER users_email_changed;
DROP INDEX users_unique_email;
ALTER TABLE users DROP COLUMN duplicate_email;
ALTER TABLE users DROP COLUMN credential_stamp;
