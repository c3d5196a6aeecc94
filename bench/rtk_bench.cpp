// RTK kinematic on set E (simulated, 601 epochs of 1 s): the moving rover
// against the static base, GPS and Galileo, L1+L2 (E1+E5b), ambiguities
// fixed and held (the USAGE example): whole runs of postpos (reading and
// unpacking every input, the pass, the solution file), as epochs per
// second. Variants: with the atmosphere (Klobuchar + Saastamoinen) and
// without; the inputs as shipped (gzipped, unpacked by gzip on every run)
// and unpacked beforehand.
#include "postposbench.h"

namespace {

const char* const CONF =
    "pos1-posmode=kinematic\npos1-frequency=l1+l2\npos1-elmask=10\npos1-navsys=9\n"
    "pos2-armode=fix-and-hold\npos2-arthres=3\nout-solformat=xyz\nant2-postype=xyz\n"
    "ant2-pos1=4157177.06580187\nant2-pos2=671230.476590636\nant2-pos3=4774767.03105544\n";

void rtk(benchmark::State& state, const char* atmosphere, bool unpacked) {
    using namespace postbench;
    job j;
    if (!options(CONF, &j)) {
        state.SkipWithError("options not read");
        return;
    }
    std::string e = "rinex/2023-008_sim_rtk/";
    std::string a = e + atmosphere + "/";
    for (const std::string& f :
         {a + "Rover-dynamic_MO_Spirent.obs.gz", a + "Base-static_MO_Spirent.obs.gz",
          e + "RINEX_GN_Spirent.23N", e + "RINEX_EN_Spirent.23L"}) {
        std::string p = shared(f);
        if (unpacked && exists(p)) p = plain(p);
        j.inputs.push_back(p);
    }
    loop(state, j, 601);
}

void BM_RtkKinematic(benchmark::State& s) { rtk(s, "iono-Klob_tropo-Saast", false); }
void BM_RtkKinematicNoAtmosphere(benchmark::State& s) { rtk(s, "iono-none_tropo-none", false); }
void BM_RtkKinematicUnpacked(benchmark::State& s) { rtk(s, "iono-Klob_tropo-Saast", true); }

}  // namespace

BENCHMARK(BM_RtkKinematic)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_RtkKinematicNoAtmosphere)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_RtkKinematicUnpacked)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
