/* Loads an installed KX-3 plug-in module as a host would begin to, on a bare system where no
 * plug-in host is installed (the package stage's minimal Debian root):
 *
 *   plugin-loader vst3 <KX-3.vst3/Contents/x86_64-linux/KX-3.so>
 *       ModuleEntry, the factory's vendor and classes, ModuleExit
 *   plugin-loader lv2 <KX-3.lv2/libKX-3.so> <bundle folder> <plug-in URI>
 *       the descriptor of that URI, an instance at 48 kHz (which builds the processor), its end
 *
 * Prints what it found; exits non-zero, saying why, when the module does not load (a missing
 * library or symbol is reported by the dynamic loader) or a step fails. Plain C, with only
 * libc and libdl, so it runs wherever the plug-in should. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

static int fail(const char* what)
{
    fprintf(stderr, "plugin-loader: %s\n", what);
    return 1;
}

/* --- VST3: the factory's COM interface, as laid out by the SDK (pluginterfaces/base) -------- */

typedef struct { char vendor[64]; char url[256]; char email[128]; int32_t flags; } FactoryInfo;
typedef struct { char cid[16]; int32_t cardinality; char category[32]; char name[64]; } ClassInfo;

typedef struct PluginFactory PluginFactory;
typedef struct {
    int32_t (*queryInterface)(PluginFactory*, const char*, void**);
    uint32_t (*addRef)(PluginFactory*);
    uint32_t (*release)(PluginFactory*);
    int32_t (*getFactoryInfo)(PluginFactory*, FactoryInfo*);
    int32_t (*countClasses)(PluginFactory*);
    int32_t (*getClassInfo)(PluginFactory*, int32_t, ClassInfo*);
} PluginFactoryVtable;
struct PluginFactory { const PluginFactoryVtable* vtable; };

static int loadVst3(const char* path)
{
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == NULL)
        return fail(dlerror());

    typedef int (*EntryFunction)(void*);
    typedef int (*ExitFunction)(void);
    typedef PluginFactory* (*FactoryFunction)(void);
    EntryFunction entry = (EntryFunction) dlsym(module, "ModuleEntry");
    ExitFunction exitModule = (ExitFunction) dlsym(module, "ModuleExit");
    FactoryFunction getFactory = (FactoryFunction) dlsym(module, "GetPluginFactory");
    if (entry == NULL || exitModule == NULL || getFactory == NULL)
        return fail("the module lacks ModuleEntry, ModuleExit or GetPluginFactory");
    if (! entry(module))
        return fail("ModuleEntry refused");

    PluginFactory* factory = getFactory();
    if (factory == NULL)
        return fail("GetPluginFactory returned nothing");
    FactoryInfo info;
    memset(&info, 0, sizeof info);
    if (factory->vtable->getFactoryInfo(factory, &info) != 0)
        return fail("getFactoryInfo failed");
    printf("VST3 vendor: %s\n", info.vendor);
    int32_t classes = factory->vtable->countClasses(factory);
    for (int32_t i = 0; i < classes; ++i) {
        ClassInfo classInfo;
        memset(&classInfo, 0, sizeof classInfo);
        if (factory->vtable->getClassInfo(factory, i, &classInfo) != 0)
            return fail("getClassInfo failed");
        printf("VST3 class: %s (%s)\n", classInfo.name, classInfo.category);
    }
    factory->vtable->release(factory);
    if (! exitModule())
        return fail("ModuleExit refused");
    return classes > 0 ? 0 : fail("the factory has no classes");
}

/* --- LV2 ------------------------------------------------------------------------------------ */

static const char* mappedUris[64];
static uint32_t mappedCount = 0;

static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri)
{
    (void) handle;
    for (uint32_t i = 0; i < mappedCount; ++i)
        if (strcmp(mappedUris[i], uri) == 0)
            return i + 1;
    if (mappedCount == sizeof mappedUris / sizeof mappedUris[0])
        return 0;
    mappedUris[mappedCount++] = uri;
    return mappedCount;
}

static int loadLv2(const char* path, const char* bundle, const char* uri)
{
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == NULL)
        return fail(dlerror());

    typedef const LV2_Descriptor* (*DescriptorFunction)(uint32_t);
    DescriptorFunction descriptorAt = (DescriptorFunction) dlsym(module, "lv2_descriptor");
    if (descriptorAt == NULL)
        return fail("the module lacks lv2_descriptor");
    const LV2_Descriptor* descriptor = NULL;
    for (uint32_t i = 0; (descriptor = descriptorAt(i)) != NULL; ++i)
        if (strcmp(descriptor->URI, uri) == 0)
            break;
    if (descriptor == NULL)
        return fail("no plug-in with that URI in the module");
    printf("LV2 plug-in: %s\n", descriptor->URI);

    LV2_URID_Map map = { NULL, mapUri };
    int32_t maxBlockLength = 512;
    LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, mapUri(NULL, LV2_BUF_SIZE__maxBlockLength), sizeof maxBlockLength,
          mapUri(NULL, LV2_ATOM__Int), &maxBlockLength },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, NULL },
    };
    const LV2_Feature mapFeature = { LV2_URID__map, &map };
    const LV2_Feature boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, NULL };
    const LV2_Feature optionsFeature = { LV2_OPTIONS__options, options };
    const LV2_Feature* features[] = { &mapFeature, &boundedFeature, &optionsFeature, NULL };

    LV2_Handle instance = descriptor->instantiate(descriptor, 48000.0, bundle, features);
    if (instance == NULL)
        return fail("the plug-in refused to instantiate");
    printf("LV2 instance made at 48 kHz\n");
    descriptor->cleanup(instance);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 3 && strcmp(argv[1], "vst3") == 0)
        return loadVst3(argv[2]);
    if (argc == 5 && strcmp(argv[1], "lv2") == 0)
        return loadLv2(argv[2], argv[3], argv[4]);
    fprintf(stderr, "usage: plugin-loader vst3 MODULE.so | plugin-loader lv2 MODULE.so BUNDLE URI\n");
    return 2;
}
