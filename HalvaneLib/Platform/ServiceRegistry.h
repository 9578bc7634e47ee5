#pragma once
// Platform services by interface type.
//
// The backend (the GTK application, or a test rig) provides implementations;
// a plugin asks for the interface it needs and gets the implementation or
// nothing. Every plugin states in its header what it answers the page when a
// service it needs is not provided.
//
//   services.provide<DialogPresenter>(dialogs);                 // an object
//   services.provideFactory<Camera>([](ServiceRegistry& s) {   // made on first ask
//     return std::make_shared<GstCamera>(...);
//   });
//   if (auto dialogs = services.get<DialogPresenter>()) ...
//
// Some interfaces have several providers at once (the URL schemes native
// services serve): `add` appends, `all` lists them in the order added.
//
// Packages contribute their services through HLV_PROVIDE_SERVICES (portable
// parts and fakes) and HLV_PROVIDE_BACKEND_SERVICES (platform parts, which
// run second and so may replace a portable default); the backend applies
// them with ServiceProviders::shared().provideAll(registry) when it builds a
// host. A test rig provides what its test needs by hand.
//
// Thread rule: safe from any thread. Providers and factories run on the
// thread that calls provideAll or first asks for the service (the main
// thread in practice).
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

namespace halvane {

class ServiceRegistry {
 public:
  template <typename T>
  using Factory = std::function<std::shared_ptr<T>(ServiceRegistry&)>;

  ServiceRegistry() = default;
  ServiceRegistry(const ServiceRegistry&) = delete;
  ServiceRegistry& operator=(const ServiceRegistry&) = delete;

  // Provides the implementation of T, replacing an earlier one.
  template <typename T>
  void provide(std::shared_ptr<T> service) {
    std::lock_guard lock(mutex_);
    auto& slot = single_[typeid(T)];
    slot.instance = std::move(service);
    slot.factory = nullptr;
  }
  // Provides an object someone else keeps alive for longer than the registry
  // is used (a member of a test rig, a service owned by the backend).
  template <typename T>
  void provideUnowned(T& service) {
    provide<T>(std::shared_ptr<T>(std::shared_ptr<T>(), &service));
  }
  // Provides T through a factory called once, on the first get<T>(). A
  // factory answering none leaves T unprovided.
  template <typename T>
  void provideFactory(Factory<T> factory) {
    std::lock_guard lock(mutex_);
    auto& slot = single_[typeid(T)];
    slot.instance.reset();
    slot.factory = [factory = std::move(factory)](ServiceRegistry& registry) -> std::shared_ptr<void> {
      return factory(registry);
    };
  }
  // Removes T's implementation.
  template <typename T>
  void withdraw() {
    std::lock_guard lock(mutex_);
    single_.erase(typeid(T));
  }

  // The implementation of T, or none.
  template <typename T>
  std::shared_ptr<T> get() {
    return std::static_pointer_cast<T>(resolve(typeid(T)));
  }
  template <typename T>
  bool has() const {
    std::lock_guard lock(mutex_);
    return single_.count(typeid(T)) != 0;
  }

  // One more provider of T, after the earlier ones.
  template <typename T>
  void add(std::shared_ptr<T> service) {
    std::lock_guard lock(mutex_);
    multiple_[typeid(T)].push_back(std::move(service));
  }
  template <typename T>
  std::vector<std::shared_ptr<T>> all() const {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<T>> result;
    if (auto it = multiple_.find(typeid(T)); it != multiple_.end()) {
      for (const auto& entry : it->second) result.push_back(std::static_pointer_cast<T>(entry));
    }
    return result;
  }

 private:
  struct Slot {
    std::shared_ptr<void> instance;
    std::function<std::shared_ptr<void>(ServiceRegistry&)> factory;
  };
  std::shared_ptr<void> resolve(std::type_index type);

  mutable std::recursive_mutex mutex_;  // a factory may ask for other services
  std::map<std::type_index, Slot> single_;
  std::map<std::type_index, std::vector<std::shared_ptr<void>>> multiple_;
};

// The packages' service contributions, collected before main.
class ServiceProviders {
 public:
  using Provider = std::function<void(ServiceRegistry&)>;
  enum class Layer { Portable, Backend };

  static ServiceProviders& shared();

  void add(std::string name, Layer layer, Provider provider);
  // Runs the portable providers, then the backend ones; within a layer in
  // the order of their names, so a run does not depend on link order.
  void provideAll(ServiceRegistry& registry) const;
  std::vector<std::string> names() const;

 private:
  struct Entry {
    std::string name;
    Layer layer;
    Provider provider;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

struct ServiceProviderRegistrar {
  ServiceProviderRegistrar(const char* name, ServiceProviders::Layer layer, ServiceProviders::Provider provider) {
    ServiceProviders::shared().add(name, layer, std::move(provider));
  }
};

}  // namespace halvane

// One line in a package's source file:
//   HLV_PROVIDE_SERVICES(FileURLProtocol, [](halvane::ServiceRegistry& services) { ... });
// The object file must be linked whole (the build's plugin helper does that).
#define HLV_PROVIDE_SERVICES(Name, ...)                                                                   \
  [[maybe_unused]] static const ::halvane::ServiceProviderRegistrar hlvServiceProvider_##Name( \
      #Name, ::halvane::ServiceProviders::Layer::Portable, __VA_ARGS__)
#define HLV_PROVIDE_BACKEND_SERVICES(Name, ...)                                                           \
  [[maybe_unused]] static const ::halvane::ServiceProviderRegistrar hlvServiceProvider_##Name( \
      #Name, ::halvane::ServiceProviders::Layer::Backend, __VA_ARGS__)
