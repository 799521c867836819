// The module classes the tables name agree with the modules themselves: the same module code, the
// same number of parameters, and every host entry on a module reaches one of its defined parameters.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>

#include "effects/bit_crusher.h"
#include "effects/chorus.h"
#include "effects/comb_filter.h"
#include "effects/compressor.h"
#include "effects/delay.h"
#include "effects/envelope_wah.h"
#include "effects/flanger.h"
#include "effects/ladder_filter.h"
#include "effects/layer_volume_pan.h"
#include "effects/nonlinear_filter.h"
#include "effects/phaser.h"
#include "effects/reverb.h"
#include "effects/saturator.h"
#include "effects/state_variable_filter.h"
#include "effects/step_gate.h"
#include "effects/stereo_delay.h"
#include "effects/sweep_filter.h"
#include "effects/voice_panner.h"
#include "engine/global_part.h"
#include "engine/host_parameter_table.h"
#include "engine/module_classes.h"
#include "framework/parameter.h"
#include "framework/parameter_set.h"
#include "sources/envelope_adsfr.h"
#include "sources/envelope_delay_attack_decay.h"
#include "sources/envelope_five_point.h"
#include "sources/glide.h"
#include "sources/lfo.h"
#include "sources/osc_analog.h"
#include "sources/osc_audio_input.h"
#include "sources/osc_noise.h"
#include "sources/osc_wavetable.h"
#include "sources/voice_lfo.h"
#include "sources/wave_module.h"

namespace {

using enum ModuleClass_e;

// Pairs a table id with a way to build the matching module, so that one loop can test classes of
// different types through their common base Part_c.
struct Built_s {
    ModuleClass_e id;
    // Each call builds a fresh module that the caller owns, so no parameter state carries over
    // from one check to another.
    std::function<std::unique_ptr<Part_c>()> make;
};

// T must derive from Part_c and have a default constructor. The lambda captures nothing; the type
// T alone decides what it builds, so the id passed in has to name that same class.
template <typename T>
Built_s Make(ModuleClass_e id)
{
    return {id, [] { return std::make_unique<T>(); }};
}

// Built once on the first call and then shared. Only classes entered here are constructed and
// compared with the tables, so a new module needs its own line to be covered.
const std::vector<Built_s>& BuiltModules()
{
    static const std::vector<Built_s> modules = {
        Make<QuendrixGlo_c>(kQuendrixGlo),   Make<EnvADSFR_c>(kEnvADSFR),     Make<Env5s_c>(kEnv5s),
        Make<EnvDAD_c>(kEnvDAD),             Make<RampGlide_c>(kRampGlide),   Make<LFOSimp_c>(kLFOSimp),
        Make<AdvLFO_c>(kAdvLFO),             Make<OscNoiseWPB_c>(kOscNoiseWPB), Make<OscIn_c>(kOscIn),
        Make<Pan_c>(kPan),                   Make<FilterSaturator_c>(kFilterSaturator),
        Make<FilterMoog_c>(kFilterMoog),     Make<FilterSV3_c>(kFilterSV3),   Make<FilterXM_c>(kFilterXM),
        Make<FilterCM_c>(kFilterCM),         Make<GloFil_c>(kGloFil),         Make<WahWah_c>(kWahWah),
        Make<Gator_c>(kGator),               Make<Reverb2_c>(kReverb2),       Make<Phaser1_c>(kPhaser1),
        Make<Flanger1_c>(kFlanger1),         Make<GloVolPan_c>(kGloVolPan),
        Make<OscAnalog3_c>(kOscAnalog3),     Make<OscDigital3_c>(kOscDigital3), Make<WaveROM3C_c>(kWaveROM3C),
        Make<Delay2_c>(kDelay2),             Make<DelayStereo_c>(kDelayStereo), Make<Chorus1_c>(kChorus1),
        Make<Chorus2_c>(kChorus2),           Make<Compressor_c>(kCompressor), Make<CrushX_c>(kCrushX),
    };
    return modules;
}

TEST(ModuleClasses, CodesAreDistinctAndFindTheirClass)
{
    int32_t count = 0;
    const ModuleClassInfo_s* infos = GetModuleClassInfos(&count);
    // Asserted before the loop, since a table shorter or longer than the enum would make the
    // position-by-position checks meaningless.
    ASSERT_EQ(count, static_cast<int32_t>(kCount));
    std::set<int32_t> codes;
    // Position 0 is passed over, so that record is free to have no code and no parameters.
    for (int32_t i = 1; i < count; ++i) {
        EXPECT_TRUE(codes.insert(infos[i].code).second) << infos[i].className;
        // The lookup has to lead back to the same id. That works only while codes are distinct,
        // which the line before checks.
        EXPECT_EQ(FindModuleClassByCode(infos[i].code), infos[i].id) << infos[i].className;
        EXPECT_GT(infos[i].parametersPerSet, 0) << infos[i].className;
    }
    // Zero and an unknown code both give kNone, so callers have one value to test for.
    EXPECT_EQ(FindModuleClassByCode(0), kNone);
    EXPECT_EQ(FindModuleClassByCode(ModuleCode("ZZZZ")), kNone);
    // The first letter lands in the highest byte: 'S' is 0x53, 'Y' 0x59, 'G' 0x47 and '2' 0x32.
    EXPECT_EQ(ModuleCode("SYG2"), 0x53594732);
    EXPECT_STREQ(GetModuleClassInfo(static_cast<ModuleClass_e>(200)).className, "");
}

TEST(ModuleClasses, AgreeWithTheModulesThemselves)
{
    for (const Built_s& b : BuiltModules()) {
        const ModuleClassInfo_s& info = GetModuleClassInfo(b.id);
        // Adds the class name to any failure below, as the loop would otherwise not show which
        // module was being tested.
        SCOPED_TRACE(info.className);
        std::unique_ptr<Part_c> module = b.make();
        ParaSet_c* holder = nullptr;
        // The module fills in holder, which starts as null; the assertion after it keeps the later
        // calls from going through a null pointer. A failed assertion ends the whole test, so
        // modules further down the list are then not examined.
        module->DefineParameters(&holder, 4);
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(module->GetModuleCode(), info.code);
        EXPECT_EQ(holder->GetParameterCount(), info.parametersPerSet);
        // Every host entry on this class reaches a defined parameter, on both matrix pages.
        for (const HostParameterEntry_s& e : GetHostParameterEntries()) {
            if (e.module != b.id)
                continue;
            // An entry with a selector stands for a parameter on two pages and is tried on pages 0
            // and 1; one without is tried on page 0 alone.
            for (int32_t page = 0; page < (e.selector ? 2 : 1); ++page) {
                const int32_t p = HostParameterOnPage(e.index, page);
                // Only set 0 is looked at. A null parameter stops the test here because the next
                // two lines read its type.
                ASSERT_NE(holder->GetParameter(0, p), nullptr) << "entry " << e.index;
                EXPECT_NE(holder->GetParameter(0, p)->GetType(), kParamUndefined) << "entry " << e.index;
                // Reserved places count as unreachable too: a host entry must land on a parameter
                // that is neither undefined nor reserved.
                EXPECT_NE(holder->GetParameter(0, p)->GetType(), kParamReserved) << "entry " << e.index;
            }
        }
    }
}

}  // namespace
