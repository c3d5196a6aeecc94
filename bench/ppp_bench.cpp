// PPP kinematic over the ESBC day (set A: 2880 epochs of 30 s), GPS,
// GLONASS and Galileo, dual-frequency ionosphere-free, GRG final orbits
// and 30 s clocks, satellite and receiver antennas, solid earth tide:
// whole runs of postpos (reading and unpacking every input, the passes,
// the solution file), as epochs per second. Variants: dynamics off (the
// USAGE example) and on with a vehicle's acceleration noise (10 m/s^2);
// the inputs as shipped (gzipped, unpacked by gzip on every run) and
// unpacked beforehand (the run without the external decompression).
#include "postposbench.h"

namespace {

const char* const CONF =
    "pos1-posmode=ppp-kine\npos1-frequency=l1+l2\npos1-soltype=forward\n"
    "pos1-elmask=10\npos1-tidecorr=1\npos1-ionoopt=dual-freq\npos1-tropopt=est-ztd\n"
    "pos1-sateph=precise\npos1-posopt1=on\npos1-posopt2=on\npos1-posopt3=on\n"
    "pos1-posopt4=on\npos1-navsys=13\npos2-armode=off\nout-solformat=xyz\nant1-anttype=*\n";

void ppp(benchmark::State& state, bool dynamics, bool unpacked) {
    using namespace postbench;
    job j;
    std::string text = std::string(CONF) + "file-satantfile=" + shared("aux/igs14_sats_only.atx") +
                       "\nfile-rcvantfile=" + shared("aux/igs05_1568.atx.gz") + "\n";
    if (dynamics) text += "pos1-dynamics=on\nstats-prnaccelh=10\n";
    if (!options(text, &j)) {
        state.SkipWithError("options not read");
        return;
    }
    for (const char* f : {"rinex/derived/ESBC00DNK_R_20201770000_01D_30S_MO.rnx.gz",
                          "rinex/2020-177_esbc/ESBC00DNK_R_20201770000_01D_MN.rnx.gz",
                          "precise/2020-177/GRG0MGXFIN_20201760000_01D_15M_ORB.SP3.gz",
                          "precise/2020-177/GRG0MGXFIN_20201770000_01D_15M_ORB.SP3.gz",
                          "precise/2020-177/GRG0MGXFIN_20201770000_01D_30S_CLK.CLK.gz"}) {
        std::string p = shared(f);
        if (unpacked && exists(p)) p = plain(p);
        j.inputs.push_back(p);
    }
    loop(state, j, 2880);
}

void BM_PppKinematic(benchmark::State& s) { ppp(s, false, false); }
void BM_PppKinematicDynamics(benchmark::State& s) { ppp(s, true, false); }
void BM_PppKinematicUnpacked(benchmark::State& s) { ppp(s, false, true); }
void BM_PppKinematicDynamicsUnpacked(benchmark::State& s) { ppp(s, true, true); }

}  // namespace

BENCHMARK(BM_PppKinematic)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();
BENCHMARK(BM_PppKinematicDynamics)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();
BENCHMARK(BM_PppKinematicUnpacked)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();
BENCHMARK(BM_PppKinematicDynamicsUnpacked)->Unit(benchmark::kMillisecond)->MinTime(5.0)->UseRealTime();
