// The keyring on libsecret (the Secret Service: GNOME Keyring, KWallet...).
// Items carry the attributes app, provider and subject; the secret itself
// never leaves libsecret's memory except to the caller. The blocking calls
// run on a GTask thread; answers come back on the main context.
#include "../SecretStore.h"
#include "../ServiceRegistry.h"
#include "GObjectPtr.h"

#include <libsecret/secret.h>

#include <functional>
#include <memory>

namespace halvane::gtk {
namespace {

const SecretSchema* schema() {
  // The entry with the null name ends the attribute list. With SECRET_SCHEMA_NONE the schema name
  // takes part in matching, so renaming it would leave items stored earlier unfound.
  static const SecretSchema value = {"org.quenlow.halvane.SignIn",
                                     SECRET_SCHEMA_NONE,
                                     {{"app", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      {"provider", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      {"subject", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                     0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &value;
}

// Runs `work` on a GTask thread and `done` with its result on the caller's
// main context.
template <typename Result>
void inThread(std::function<Result()> work, std::function<void(Result)> done) {
  // Travels with the task: the worker thread fills `result`, and the completion callback reads it
  // only after the task has returned, so no lock is needed.
  struct Job {
    std::function<Result()> work;
    std::function<void(Result)> done;
    Result result{};
  };
  auto* job = new Job{std::move(work), std::move(done)};
  // GTask remembers the thread-default main context current at this call and runs the callback
  // there, so inThread must be called from the thread that wants the answer.
  GTask* task = g_task_new(nullptr, nullptr, +[](GObject*, GAsyncResult* result, gpointer) {
    auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
    job->done(std::move(job->result));
  }, nullptr);
  // The task owns the job from here and deletes it with its last reference, which comes after
  // `done` has run.
  g_task_set_task_data(task, job, +[](gpointer data) { delete static_cast<Job*>(data); });
  g_task_run_in_thread(task, +[](GTask* task, gpointer, gpointer data, GCancellable*) {
    auto* job = static_cast<Job*>(data);
    job->result = job->work();
    // The boolean only signals completion; the real outcome, failures included, is in
    // `job->result`, which must be set before this.
    g_task_return_boolean(task, TRUE);
  });
  // Drops the creator's reference; GLib holds its own until the callback has finished.
  g_object_unref(task);
}

// Matches on app and provider without the subject, so the owner's items go whichever account they
// were stored for. Only `error` is checked, because the call also returns FALSE when nothing
// matched, and an owner with no item counts as Ok.
SecretStore::Status clearSync(const SecretOwner& owner) {
  GErrorPtr error;
  secret_password_clear_sync(schema(), nullptr, error.out(), "app", owner.app.c_str(), "provider",
                             owner.provider.c_str(), nullptr);
  return error ? SecretStore::Status::Unavailable : SecretStore::Status::Ok;
}

class LibsecretSecretStore final : public SecretStore {
 public:
  void store(const SecretOwner& owner, const std::string& subject, const std::string& label, const std::string& secret,
             std::function<void(Status)> done) override {
    // The strings are captured by value, since the caller's references may be gone by the time the
    // thread runs.
    inThread<Status>(
        [owner, subject, label, secret] {
          // The subject is one of the attributes, so storing "b" after "a" would add a second item
          // rather than replace the first. Clearing first leaves lookup() one item to find.
          if (clearSync(owner) != Status::Ok) return Status::Unavailable;
          GErrorPtr error;
          const gboolean ok = secret_password_store_sync(
              schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, error.out(), "app",
              owner.app.c_str(), "provider", owner.provider.c_str(), "subject", subject.c_str(), nullptr);
          return ok && !error ? Status::Ok : Status::Unavailable;
        },
        std::move(done));
  }

  void lookup(const SecretOwner& owner, std::function<void(Found)> done) override {
    inThread<Found>(
        [owner] {
          Found found;
          GErrorPtr error;
          // Without SECRET_SEARCH_ALL the search returns at most one item, so only the head of the
          // list is looked at below.
          const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
          GList* items = secret_password_search_sync(schema(), flags, nullptr, error.out(), "app", owner.app.c_str(),
                                                     "provider", owner.provider.c_str(), nullptr);
          // A null list alone means no match; the error tells an unreachable keyring from an empty
          // one.
          if (error) {
            found.status = Status::Unavailable;
            return found;
          }
          found.status = Status::NotFound;
          if (items) {
            auto* item = static_cast<SecretRetrievable*>(items->data);
            GHashTable* attributes = secret_retrievable_get_attributes(item);
            const char* subject = static_cast<const char*>(g_hash_table_lookup(attributes, "subject"));
            GErrorPtr secretError;
            SecretValue* value = secret_retrievable_retrieve_secret_sync(item, nullptr, secretError.out());
            if (value) {
              const char* text = secret_value_get_text(value);
              // A secret that is not text gives null here, and the status stays NotFound.
              if (text) found = {Status::Ok, subject ? subject : "", text};
              secret_value_unref(value);
            } else {
              found.status = Status::Unavailable;
            }
            // `subject` points into this table, so it is released only after its last use.
            g_hash_table_unref(attributes);
          }
          g_list_free_full(items, g_object_unref);
          return found;
        },
        std::move(done));
  }

  void clear(const SecretOwner& owner, std::function<void(Status)> done) override {
    inThread<Status>([owner] { return clearSync(owner); }, std::move(done));
  }
};

}  // namespace

HLV_PROVIDE_BACKEND_SERVICES(LibsecretSecretStore, [](ServiceRegistry& services) {
  services.provideFactory<SecretStore>([](ServiceRegistry&) { return std::make_shared<LibsecretSecretStore>(); });
});

}  // namespace halvane::gtk
