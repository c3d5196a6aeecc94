// Engine state: set-up and release of rtkctr, the PPP state count and the
// engine's message buffer.
#include "engine/rtkstate.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/matrix.h"
#include "core/trace.h"

int pppnx(const prcopt* opt) {
    return pambidx(opt, 1, 0) + MAXSAT * rtk_nf(opt);
}

void rtkinit(rtkctr* rtk, const prcopt* opt) {
    TRACE(3, "rtkinit :\n");

    *rtk = rtkctr{};
    rtk->opt = *opt;
    if (opt->nfreq < 1 || opt->nfreq > NFREQ) {
        TRACE(2, "rtkinit : frequency count %d out of 1-%d, using %d\n", opt->nfreq, NFREQ,
              rtk_nfreq(opt));
        rtk->opt.nfreq = rtk_nfreq(opt);
    }
    const prcopt* o = &rtk->opt;

    if (o->posmode >= PMODE_PPP_KINEMA) {
        rtk->nx = rtk->na = pppnx(o);
    } else {
        rtk->nx = rtk_nx(o);
        rtk->na = rtk_nr(o);
    }
    rtk->tt = 0.0;
    rtk->epochcount = 0;
    rtk->x = zeros(rtk->nx, 1);
    rtk->P = zeros(rtk->nx, rtk->nx);
    rtk->xfix = zeros(rtk->na, 1);
    rtk->Pfix = zeros(rtk->na, rtk->na);
    rtk->initmode = o->posmode;
    rtk->sol.thres = static_cast<float>(o->arthres[0]);
    rtk->nsavedbase = 0;
}

int activestates(const double* x, const double* P, int n, int* ix) {
    const size_t N = static_cast<size_t>(n);
    int k = 0;
    for (int i = 0; i < n; i++) {
        if (x[i] != 0.0 && P[i + i * N] > 0.0) ix[k++] = i;
    }
    return k;
}

void copyactive(double* Pd, const double* Ps, int n, const int* ix, int k) {
    const size_t N = static_cast<size_t>(n);
    for (size_t i = 0; i < N; i++) Pd[i + i * N] = Ps[i + i * N];
    for (int b = 0; b < k; b++) {
        const size_t col = static_cast<size_t>(ix[b]) * N;
        for (int a = 0; a < k; a++) Pd[ix[a] + col] = Ps[ix[a] + col];
    }
}

void rtkfree(rtkctr* rtk) {
    TRACE(3, "rtkfree :\n");

    rtk->nx = rtk->na = 0;
    free(rtk->x);
    free(rtk->P);
    free(rtk->xfix);
    free(rtk->Pfix);
    rtk->x = rtk->P = rtk->xfix = rtk->Pfix = nullptr;
}

void errmsg(rtkctr* rtk, const char* format, ...) {
    char tstr[40], line[MAXERRLINE];
    time2str(rtk->sol.time, tstr, 2);

    int n = snprintf(line, sizeof(line), "%s: ", tstr + 11);
    if (n < 0) n = 0;
    if (n < MAXERRLINE) {
        va_list ap;
        va_start(ap, format);
        vsnprintf(line + n, sizeof(line) - n, format, ap);
        va_end(ap);
    }
    line[MAXERRLINE - 1] = '\0';
    int len = static_cast<int>(strlen(line));

    int room = MAXERRMSG - rtk->msglen;
    if (room < 0) room = 0;
    if (len > room) len = room;
    if (len > 0) {
        memcpy(rtk->msgbuf + rtk->msglen, line, len);
        rtk->msglen += len;
    }
    TRACE(2, "%s", line);
}
