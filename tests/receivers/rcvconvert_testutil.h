// End-to-end helper of the receiver protocol tests: a log converted by the
// converter's driver into a RINEX observation file with every observation
// type, the file's columns checked and the file read back with our reader.
// The test program defines showmsg (the converter's message hook).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "convert/convrnx.h"
#include "core/records.h"
#include "rinex/convopt.h"
#include "rinex/rinex_file.h"
#include "rnxcolumns.h"

namespace rcvtest {

inline void convert_readback(int format, const std::string& in, const std::string& obsf,
                             obsset* obs, stainfo* sta)
{
    convopt opt;
    init_convopt(&opt);
    opt.obstype = OBSTYPE_ALL;
    const char* ofile[NOUTFILE] = {obsf.c_str(), "", "", "", "", "", "", "", ""};
    ASSERT_EQ(convrnx(format, &opt, in.c_str(), ofile), 1) << in;
    EXPECT_EQ(rnxcheck::check_file(obsf), "") << obsf;
    navset nav{};
    ASSERT_EQ(readrnx(obsf.c_str(), 1, "", obs, &nav, sta), 1) << obsf;
}

} // namespace rcvtest
