#pragma once
// The least component interface of the foobar2000 stand-in. A component is a shared library
// in the player's "components" folder exporting FOOBAR2000_ENTRY_NAME; the player calls it
// once with its services and gets back what the component serves. Player and component
// are built with the same compiler: the interface is plain C++ classes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fb2k {

using window_handle = int32_t;
constexpr size_t infinite_size = ~size_t(0);

// ---- services the player gives ----

class playback_control {
public:
    virtual ~playback_control() = default;
    // Plays the active playlist from its first item (paused: loaded and paused at once).
    virtual void start(bool paused = false) = 0;
    virtual void stop() = 0;
    // True while a track is loaded: playing or paused.
    virtual bool is_playing() = 0;
    virtual bool is_paused() = 0;
    virtual void pause(bool state) = 0;
    virtual bool playback_can_seek() = 0;
    virtual double playback_get_position() = 0;  // seconds
    virtual void playback_seek(double seconds) = 0;
    virtual double playback_get_length() = 0;    // seconds of the now-playing track; 0 without one
    // Decibels, 0 (full) down to -100 (silent).
    virtual float get_volume() = 0;
    virtual void set_volume(float db) = 0;
    virtual void volume_up() = 0;
    virtual void volume_down() = 0;
    virtual void volume_mute_toggle() = 0;
};

class playlist_manager {
public:
    virtual ~playlist_manager() = default;
    virtual size_t get_playlist_count() = 0;
    virtual size_t get_active_playlist() = 0;  // infinite_size when none is active
    // An index that names no playlist leaves none active.
    virtual void set_active_playlist(size_t index) = 0;
    // Inserts a playlist named name at index (infinite_size: at the end); its index.
    virtual size_t create_playlist(const std::string& name, size_t index) = 0;
    virtual bool playlist_get_name(size_t index, std::string& out) = 0;
    virtual bool playlist_rename(size_t index, const std::string& name) = 0;
    // The active playlist's items; nothing happens without an active playlist.
    virtual size_t activeplaylist_get_item_count() = 0;
    virtual void activeplaylist_clear() = 0;
    virtual void activeplaylist_add_locations(const std::vector<std::string>& locations, bool select,
                                              window_handle parent) = 0;
};

// The player's service registry.
class services {
public:
    virtual ~services() = default;
    virtual std::shared_ptr<playback_control> get_playback_control() = 0;
    virtual std::shared_ptr<playlist_manager> get_playlist_manager() = 0;
};

// Within a component: the player's registry (set before any service of the component runs).
services& host();
template <class T>
std::shared_ptr<T> standard_api_create_t();
template <>
inline std::shared_ptr<playback_control> standard_api_create_t<playback_control>() {
    return host().get_playback_control();
}
template <>
inline std::shared_ptr<playlist_manager> standard_api_create_t<playlist_manager>() {
    return host().get_playlist_manager();
}

// ---- services a component gives ----

class initquit {
public:
    virtual ~initquit() = default;
    // After the player's main window exists / before the player ends, on its main thread.
    virtual void on_init() {}
    virtual void on_quit() {}
};
// The user-interface form of initquit (the same calls).
using initquit_ui = initquit;

class componentversion {
public:
    virtual ~componentversion() = default;
    virtual std::string get_component_name() = 0;
    virtual std::string get_component_version() = 0;
    virtual std::string get_about_message() = 0;
};

class componentversion_impl_simple : public componentversion {
public:
    componentversion_impl_simple(std::string name, std::string version, std::string about)
        : name_(std::move(name)), version_(std::move(version)), about_(std::move(about)) {}
    std::string get_component_name() override { return name_; }
    std::string get_component_version() override { return version_; }
    std::string get_about_message() override { return about_; }

private:
    std::string name_, version_, about_;
};

// What a component serves, filled by the factories below as the library loads.
struct component_services {
    std::vector<initquit*> initquits;
    std::vector<componentversion*> versions;
};
component_services& registered_services();

// One static object of T registered as a service of the component.
template <class T>
class service_factory_single_t {
public:
    template <class... A>
    explicit service_factory_single_t(A&&... args) : object_(std::forward<A>(args)...) {
        if constexpr (std::is_base_of_v<initquit, T>) registered_services().initquits.push_back(&object_);
        if constexpr (std::is_base_of_v<componentversion, T>) registered_services().versions.push_back(&object_);
    }
    T& get() { return object_; }

private:
    T object_;
};

} // namespace fb2k

// The entry every component exports: given the player's registry, what the component serves.
#define FOOBAR2000_ENTRY_NAME "foobar2000_get_interface"
using foobar2000_entry_t = fb2k::component_services* (*)(fb2k::services* host);

// Component name, version and about text (once per component).
#define DECLARE_COMPONENT_VERSION(NAME, VERSION, ABOUT) \
    static fb2k::service_factory_single_t<fb2k::componentversion_impl_simple> g_componentversion_factory(NAME, VERSION, ABOUT)
