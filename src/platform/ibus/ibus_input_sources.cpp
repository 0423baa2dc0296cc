#include "platform/ibus/ibus_input_sources.h"

#include <gio/gio.h>
#include <ibus.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace kovala_desktop_lib::platform::ibus {
namespace {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct StrvFree {
    void operator()(gchar** strings) const { g_strfreev(strings); }
};
using StrvPtr = std::unique_ptr<gchar*, StrvFree>;

constexpr const char* general_schema = "org.freedesktop.ibus.general";

class Engine final : public InputSource {
  public:
    explicit Engine(std::string name) : name_(std::move(name)) {}
    std::optional<std::string> identifier() const override { return name_; }
    const std::string& name() const { return name_; }

  private:
    std::string name_;
};

std::vector<std::string> read_strings(GSettings* settings, const char* key) {
    std::vector<std::string> values;
    StrvPtr strings(g_settings_get_strv(settings, key));
    for (gchar** item = strings.get(); item && *item; ++item) values.emplace_back(*item);
    return values;
}

// The engines the user enabled ("preload-engines"), in the order the engine switcher keeps
// ("engines-order"); engines missing from that order follow in their enabled order.
std::optional<std::vector<std::string>> enabled_engine_names() {
    GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();  // not owned
    if (!schemas) return std::nullopt;
    GSettingsSchema* schema = g_settings_schema_source_lookup(schemas, general_schema, TRUE);
    if (!schema) return std::nullopt;
    GObjectPtr<GSettings> settings(g_settings_new_full(schema, nullptr, nullptr));
    g_settings_schema_unref(schema);

    const auto enabled = read_strings(settings.get(), "preload-engines");
    const auto order = read_strings(settings.get(), "engines-order");
    std::vector<std::string> names;
    for (const auto& name : order) {
        const bool is_enabled = std::find(enabled.begin(), enabled.end(), name) != enabled.end();
        if (is_enabled && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    for (const auto& name : enabled) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

class IBusInputSources final : public InputSources {
  public:
    explicit IBusInputSources(GObjectPtr<IBusBus> bus) : bus_(std::move(bus)) {}

    InputSourcePtr current_source() override {
        GObjectPtr<IBusEngineDesc> engine(ibus_bus_get_global_engine(bus_.get()));
        if (!engine) return nullptr;
        const gchar* name = ibus_engine_desc_get_name(engine.get());
        if (!name) return nullptr;
        return std::make_unique<Engine>(name);
    }

    std::optional<std::vector<InputSourcePtr>> enabled_sources() override {
        auto names = enabled_engine_names();
        if (!names) return std::nullopt;
        std::vector<InputSourcePtr> sources;
        for (auto& name : *names) sources.push_back(std::make_unique<Engine>(std::move(name)));
        return sources;
    }

    std::optional<std::vector<InputSourcePtr>> enabled_sources_with_identifier(
        const std::string& identifier) override {
        auto names = enabled_engine_names();
        if (!names) return std::nullopt;
        std::vector<InputSourcePtr> sources;
        for (auto& name : *names) {
            if (name == identifier) sources.push_back(std::make_unique<Engine>(std::move(name)));
        }
        return sources;
    }

    bool select(const InputSource& source) override {
        const auto name = source.identifier();
        if (!name) return false;
        return ibus_bus_set_global_engine(bus_.get(), name->c_str()) != FALSE;
    }

  private:
    GObjectPtr<IBusBus> bus_;
};

}  // namespace

std::unique_ptr<InputSources> connect_ibus_input_sources() {
    static std::once_flag initialised;
    std::call_once(initialised, [] { ibus_init(); });
    GObjectPtr<IBusBus> bus(ibus_bus_new());
    if (!bus || !ibus_bus_is_connected(bus.get())) return nullptr;
    return std::make_unique<IBusInputSources>(std::move(bus));
}

}  // namespace kovala_desktop_lib::platform::ibus
