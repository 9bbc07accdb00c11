// The key and value operations of registry::Store.

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "registry/text.h"
#include "store_impl.h"

namespace registry {

using detail::KeyName;
using detail::kRootRows;

namespace {

// Every key of the subtree rooted at ?1, the root included.
#define KT_SUBTREE_CTE                                                              \
    "WITH RECURSIVE subtree(id) AS (SELECT ?1 UNION ALL "                           \
    "SELECT keys.id FROM keys JOIN subtree ON keys.parent = subtree.id) "

// Guards the two variables below. All three belong to the process, not to one Store, so a single
// hook hears the changes of every Store.
std::mutex changeHookMutex;
Store::ChangeHook changeHook;
// Stands still while no hook is set; the first change after setChangeHook is reported as 1.
std::uint64_t changesSinceHook = 0;

// Called once a change is applied (committed, or released into the open transaction).
Status noteChange(Status status) {
    Store::ChangeHook hook;
    std::uint64_t count = 0;
    {
        std::lock_guard lock(changeHookMutex);
        if (!changeHook) return status;
        hook = changeHook;
        count = ++changesSinceHook;
    }
    // Runs on a copy with changeHookMutex released, so the hook may itself call setChangeHook
    // without deadlock. The operation's Store mutex is still held, so a slow hook holds up other
    // threads using that Store.
    hook(count);
    return status;
}

// Clamps instead of wrapping: 5,000,000,000 becomes 4,294,967,295, not 705,032,704.
std::uint32_t saturate(std::size_t n) {
    return n > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(n);
}

}  // namespace

// Splits the path before taking the lock, then walks it from base inside one read transaction. The
// caller's key is written only on success.
Status Store::openKey(KeyRef base, std::string_view subPath, KeyRef& key) {
    std::vector<KeyName> names;
    if (const auto status = detail::splitKeyPath(subPath, names); status != Status::Success) {
        return status;
    }
    return impl_->guarded([&] {
        Impl::Scope scope(*impl_, Impl::Scope::Kind::Read);
        std::int64_t id = 0;
        const auto status = impl_->walk(base.id, names, id);
        if (status == Status::Success) key = KeyRef{id};
        // Nothing was written, so committing is right for a failed walk too; its status passes
        // through unchanged.
        return scope.commit(status);
    });
}

// Follows the components that exist and inserts the rest, all in one write scope, so either the
// whole missing path appears or none of it. `created` tells whether the last component was
// inserted.
Status Store::createKey(KeyRef base, std::string_view subPath, KeyRef& key, bool* created) {
    std::vector<KeyName> names;
    if (const auto status = detail::splitKeyPath(subPath, names); status != Status::Success) {
        return status;
    }
    return impl_->guarded([&] {
        Impl::Scope scope(*impl_, Impl::Scope::Kind::Write);
        // The loop does not go through walk, which would check this, so without the test a subkey
        // could be inserted under a key that is gone.
        if (!impl_->alive(base.id)) return Status::KeyDeleted;
        std::int64_t id = base.id;
        std::optional<std::size_t> depth;
        bool madeLast = false;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (const auto next = impl_->child(id, names[i].folded)) {
                id = *next;
                madeLast = false;
                continue;
            }
            // Gives the depth of base, computed once at the first missing component. With base at
            // depth 2 and a\b\c where only a exists, i is 1 and depthOf(a) is 3, so depth is 2 and
            // b lands at 2 + 1 + 1 = 4.
            if (!depth) depth = impl_->depthOf(id) - i;
            // Returning without a commit rolls back the keys that earlier rounds inserted.
            if (*depth + i + 1 > kMaxKeyDepth) return Status::InvalidArgument;
            // Gaining a subkey counts as a write to the parent, so its time is updated before id
            // moves on to the new key.
            impl_->touch(id);
            id = impl_->insertKey(id, names[i].stored, names[i].folded, false);
            madeLast = true;
        }
        key = KeyRef{id};
        if (created != nullptr) *created = madeLast;
        return noteChange(scope.commit());
    });
}

// False also covers a rejected path and a StoreError; call openKey where the difference matters.
bool Store::keyExists(KeyRef base, std::string_view subPath) {
    KeyRef key;
    return openKey(base, subPath, key) == Status::Success;
}

// Removes a single key with its values, and refuses when it is protected or still has subkeys.
Status Store::deleteKey(KeyRef base, std::string_view subPath) {
    std::vector<KeyName> names;
    if (const auto status = detail::splitKeyPath(subPath, names); status != Status::Success) {
        return status;
    }
    return impl_->guarded([&] {
        Impl::Scope scope(*impl_, Impl::Scope::Kind::Write);
        std::int64_t id = 0;
        if (const auto status = impl_->walk(base.id, names, id); status != Status::Success) {
            return status;
        }
        if (impl_->isProtected(id)) return Status::AccessDenied;
        if (impl_->hasSubkeys(id)) return Status::KeyHasSubkeys;
        // Must be read before the row is deleted; afterwards the parent could no longer be found.
        const auto parent = impl_->parentOf(id);
        impl_->db.statement("DELETE FROM key_values WHERE key = ?1")->bind(1, id).run();
        impl_->db.statement("DELETE FROM keys WHERE id = ?1")->bind(1, id).run();
        if (parent) impl_->touch(*parent);
        return noteChange(scope.commit());
    });
}

// Removes a key and everything below it in one write scope. A protected key anywhere in the
// subtree refuses the whole call before a row is touched.
Status Store::deleteTree(KeyRef base, std::string_view subPath) {
    std::vector<KeyName> names;
    if (const auto status = detail::splitKeyPath(subPath, names); status != Status::Success) {
        return status;
    }
    return impl_->guarded([&] {
        Impl::Scope scope(*impl_, Impl::Scope::Kind::Write);
        std::int64_t id = 0;
        if (const auto status = impl_->walk(base.id, names, id); status != Status::Success) {
            return status;
        }
        {
            // The block ends this query, and so resets its statement, before the deletes begin.
            auto q = impl_->db.statement(KT_SUBTREE_CTE
                                         "SELECT 1 FROM keys JOIN subtree USING(id) "
                                         "WHERE keys.protected != 0 LIMIT 1");
            if (q->bind(1, id).step()) return Status::AccessDenied;
        }
        const auto parent = impl_->parentOf(id);
        // Values go first because the subtree is found through the rows of `keys`. With those
        // deleted, the recursion would yield only ?1 and the values of all deeper keys would stay
        // behind.
        impl_->db
            .statement("DELETE FROM key_values WHERE key IN (" KT_SUBTREE_CTE
                       "SELECT id FROM subtree)")
            ->bind(1, id)
            .run();
        impl_->db.statement("DELETE FROM keys WHERE id IN (" KT_SUBTREE_CTE "SELECT id FROM subtree)")
            ->bind(1, id)
            .run();
        if (parent) impl_->touch(*parent);
        return noteChange(scope.commit());
    });
}

// Inserts or overwrites in one statement; names with the same folded form share one row per key.
Status Store::setValue(KeyRef key, std::string_view name, ValueType type,
                       std::span<const std::uint8_t> data) {
    KeyName checked;
    if (const auto status = detail::checkValueName(name, checked); status != Status::Success) {
        return status;
    }
    return impl_->guarded([&] {
        Impl::Scope scope(*impl_, Impl::Scope::Kind::Write);
        if (!impl_->alive(key.id)) return Status::KeyDeleted;
        // Overwriting keeps the row, so the value keeps its enumeration place and first name.
        impl_->db
            .statement(
                "INSERT INTO key_values(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data")
            ->bind(1, key.id)
            .bind(2, checked.stored)
            .bind(3, checked.folded)
            .bind(4, static_cast<std::int64_t>(type))
            .bind(5, data)
            .run();
        // In the same scope as the write, so the value and the key's time are kept or undone
        // together.
        impl_->touch(key.id);
        return noteChange(scope.commit());
    });
}

Status Store::queryValue(KeyRef key, std::string_view name, Value& value) {
    KeyName checked;
    if (const auto status = detail::checkValueName(name, checked); status != Status::Success) {
        return status;
    }
    return impl_->guarded([&] {
        Impl::Scope scope(*impl_, Impl::Scope::Kind::Read);
        if (!impl_->alive(key.id)) return Status::KeyDeleted;
        // Declared after the scope and so destroyed before it: the statement is reset by the time
        // the scope rolls back. The other readers rely on the same order.
        auto q = impl_->db.statement(
            "SELECT type, data FROM key_values WHERE key = ?1 AND folded = ?2");
        if (!q->bind(1, key.id).bind(2, checked.folded).step()) return Status::NotFound;
        value = Value{static_cast<ValueType>(q->integer(0)), q->blob(1)};
        return Status::Success;  // a read scope needs no commit: its rollback ends it
    });
}

Status Store::deleteValue(KeyRef key, std::string_view name) {
    KeyName checked;
    if (const auto status = detail::checkValueName(name, checked); status != Status::Success) {
        return status;
    }
    return impl_->guarded([&] {
        Impl::Scope scope(*impl_, Impl::Scope::Kind::Write);
        if (!impl_->alive(key.id)) return Status::KeyDeleted;
        impl_->db.statement("DELETE FROM key_values WHERE key = ?1 AND folded = ?2")
            ->bind(1, key.id)
            .bind(2, checked.folded)
            .run();
        // Must come before touch, whose UPDATE would replace the change count of the DELETE.
        // Returning here rolls back a transaction that changed nothing.
        if (sqlite3_changes(impl_->db.handle()) == 0) return Status::NotFound;
        impl_->touch(key.id);
        return noteChange(scope.commit());
    });
}

// Each call is its own query, and index is a position in folded-name order. Deleting subkey 0
// moves subkey 1 to 0, so a caller that deletes while counting up would skip one; listSubkeys
// avoids this.
Status Store::enumKey(KeyRef key, std::uint32_t index, std::string& name) {
    return impl_->guarded([&] {
        Impl::Scope scope(*impl_, Impl::Scope::Kind::Read);
        if (!impl_->alive(key.id)) return Status::KeyDeleted;
        auto q = impl_->db.statement(
            "SELECT name FROM keys WHERE parent = ?1 ORDER BY folded LIMIT 1 OFFSET ?2");
        if (!q->bind(1, key.id).bind(2, std::int64_t{index}).step()) return Status::NoMoreItems;
        name = q->text(0);
        return Status::Success;
    });
}

// Positions follow `seq`, not the name. On NoMoreItems the caller's value is left as it was.
Status Store::enumValue(KeyRef key, std::uint32_t index, NamedValue& value) {
    return impl_->guarded([&] {
        Impl::Scope scope(*impl_, Impl::Scope::Kind::Read);
        if (!impl_->alive(key.id)) return Status::KeyDeleted;
        auto q = impl_->db.statement(
            "SELECT name, type, data FROM key_values WHERE key = ?1 ORDER BY seq "
            "LIMIT 1 OFFSET ?2");
        if (!q->bind(1, key.id).bind(2, std::int64_t{index}).step()) return Status::NoMoreItems;
        value = NamedValue{q->text(0), Value{static_cast<ValueType>(q->integer(1)), q->blob(2)}};
        return Status::Success;
    });
}

Status Store::listSubkeys(KeyRef key, std::vector<Subkey>& subkeys) {
    return impl_->guarded([&] {
        Impl::Scope scope(*impl_, Impl::Scope::Kind::Read);
        if (!impl_->alive(key.id)) return Status::KeyDeleted;
        auto q = impl_->db.statement("SELECT name, id FROM keys WHERE parent = ?1 ORDER BY folded");
        q->bind(1, key.id);
        // Filled locally and moved out at the end, so an error halfway leaves the caller's list
        // untouched.
        std::vector<Subkey> result;
        while (q->step()) result.push_back(Subkey{q->text(0), KeyRef{q->integer(1)}});
        subkeys = std::move(result);
        return Status::Success;
    });
}

// Reads all values in one query, in the same order as enumValue, so index i there matches element
// i here as long as nothing changes between the calls.
Status Store::listValues(KeyRef key, std::vector<NamedValue>& values) {
    return impl_->guarded([&] {
        Impl::Scope scope(*impl_, Impl::Scope::Kind::Read);
        if (!impl_->alive(key.id)) return Status::KeyDeleted;
        auto q = impl_->db.statement(
            "SELECT name, type, data FROM key_values WHERE key = ?1 ORDER BY seq");
        q->bind(1, key.id);
        std::vector<NamedValue> result;
        while (q->step()) {
            result.push_back(NamedValue{q->text(0), Value{static_cast<ValueType>(q->integer(1)), q->blob(2)}});
        }
        values = std::move(result);
        return Status::Success;
    });
}

// Runs three queries inside one read scope, so the time, counts and maximum lengths describe the
// same state of the store.
Status Store::queryKeyInfo(KeyRef key, KeyInfo& info) {
    return impl_->guarded([&] {
        Impl::Scope scope(*impl_, Impl::Scope::Kind::Read);
        KeyInfo result;
        {
            auto q = impl_->db.statement("SELECT last_write FROM keys WHERE id = ?1");
            // Doubles as the check that the key exists; the later queries would just find no rows
            // for a missing key.
            if (!q->bind(1, key.id).step()) return Status::KeyDeleted;
            result.lastWriteTimeNanos = q->integer(0);
        }
        {
            auto q = impl_->db.statement("SELECT name FROM keys WHERE parent = ?1");
            q->bind(1, key.id);
            while (q->step()) {
                ++result.subkeyCount;
                result.maxSubkeyNameLength =
                    std::max(result.maxSubkeyNameLength, saturate(utf16Length(q->text(0))));
            }
        }
        {
            auto q = impl_->db.statement("SELECT name, length(data) FROM key_values WHERE key = ?1");
            q->bind(1, key.id);
            while (q->step()) {
                ++result.valueCount;
                result.maxValueNameLength =
                    std::max(result.maxValueNameLength, saturate(utf16Length(q->text(0))));
                // Data is measured by SQLite's length(), which counts bytes for a blob, whereas
                // names are measured by utf16Length.
                result.maxValueDataLength =
                    std::max(result.maxValueDataLength, saturate(static_cast<std::size_t>(q->integer(1))));
            }
        }
        info = result;
        return Status::Success;
    });
}

// Climbs from the key to its root, gathering names from the bottom up, then joins them in reverse:
// C, B, A becomes A\B\C. A root itself gives an empty path.
Status Store::keyPath(KeyRef key, Root& root, std::string& path) {
    return impl_->guarded([&] {
        Impl::Scope scope(*impl_, Impl::Scope::Kind::Read);
        std::vector<std::string> names;
        std::int64_t id = key.id;
        while (true) {
            // Scoped to one round, so the cached statement is reset before the next round uses it
            // again.
            auto q = impl_->db.statement("SELECT parent, name FROM keys WHERE id = ?1");
            if (!q->bind(1, id).step()) return Status::KeyDeleted;
            // A row without a parent is a root; its name stays out of the path and id keeps its
            // row id for the lookup below.
            if (q->isNull(0)) break;
            names.push_back(q->text(1));
            id = q->integer(0);
        }
        bool found = false;
        for (const auto& row : kRootRows) {
            if (row.id == id) {
                root = row.root;
                found = true;
            }
        }
        if (!found) return Status::StoreError;
        path.clear();
        for (auto it = names.rbegin(); it != names.rend(); ++it) {
            if (!path.empty()) path += '\\';
            path += *it;
        }
        return Status::Success;
    });
}

// Holds the Store's mutex and one write scope while body runs. The mutex is recursive, so body can
// call this Store on the same thread, and those calls nest as savepoints. Any status but Success,
// or an exception, rolls everything back. The nested operations have already called the change
// hook, so it is not called again here.
Status Store::transaction(const std::function<Status()>& body) {
    return impl_->guarded([&] {
        Impl::Scope scope(*impl_, Impl::Scope::Kind::Write);
        const Status status = body();
        return status == Status::Success ? scope.commit() : status;
    });
}

// Returns a copy taken under the lock. A later successful operation does not clear the text, so
// read it right after a StoreError.
std::string Store::lastError() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->lastError;
}

// Replaces the hook for all Stores and restarts the count; an empty hook turns reporting off. A
// call that another thread has already copied out in noteChange may still reach the old hook.
void Store::setChangeHook(ChangeHook hook) {
    std::lock_guard lock(changeHookMutex);
    changeHook = std::move(hook);
    changesSinceHook = 0;
}

// Counts what guarded caught, database errors and failed allocations, not ordinary results such as
// NotFound.
std::uint64_t Store::failureCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->failures;
}

}  // namespace registry
