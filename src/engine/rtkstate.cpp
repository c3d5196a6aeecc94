// Engine state: set-up and release of rtkctr, the PPP state count and the
// engine's message buffer.
#include "engine/rtkstate.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/frames.h"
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

bool posreset(const double* P, int nx, double vmax, double* var) {
    const double p0 = P[0], p1 = P[1 + nx], p2 = P[2 + 2 * nx];
    *var = (p0 + p1 + p2) / 3.0;
    return *var > vmax || !(p0 > 0.0) || !(p1 > 0.0) || !(p2 > 0.0);
}

bool predfar(const rtkctr* rtk, double* d) {
    *d = 0.0;
    if (rtk->spfail || norm(rtk->sol.rr, 3) <= 0.0) return false;
    double r[3];
    for (int i = 0; i < 3; i++) r[i] = rtk->x[i] - rtk->sol.rr[i];
    *d = norm(r, 3);
    return *d > MAXPREDERR;
}

void predictpos(rtkctr* rtk, double tt, bool accel) {
    const int nx = rtk->nx;
    const size_t N = static_cast<size_t>(nx);
    double* x = rtk->x;
    double* P = rtk->P;
    double F[81] = {};
    for (int i = 0; i < 9; i++) F[i + i * 9] = 1.0;
    for (int i = 0; i < 6; i++) F[i + (i + 3) * 9] = tt;
    if (accel) {
        // 0.5 a dt^2: the same sign for a backward step as for a forward one
        for (int i = 0; i < 3; i++) F[i + (i + 6) * 9] = 0.5 * tt * tt;
    }
    // the taken states; the list grows and stays, so that the epoch loop
    // does not allocate once warmed up
    thread_local std::vector<int> ix;
    ix.clear();
    for (int i = 0; i < nx; i++) {
        if (i < 9 || (x[i] != 0.0 && P[i + i * N] > 0.0)) ix.push_back(i);
    }
    double tmp[9];
    for (int i = 0; i < 9; i++) {
        double s = 0.0;
        for (int k = 0; k < 9; k++) s += F[i + k * 9] * x[k];
        tmp[i] = s;
    }
    for (int i = 0; i < 9; i++) x[i] = tmp[i];
    for (int b : ix) {  // rows 0-8 of the taken columns: F P
        double* col = P + b * N;
        for (int i = 0; i < 9; i++) {
            double s = 0.0;
            for (int k = 0; k < 9; k++) s += F[i + k * 9] * col[k];
            tmp[i] = s;
        }
        for (int i = 0; i < 9; i++) col[i] = tmp[i];
    }
    for (int a : ix) {  // columns 0-8 of the taken rows: (F P) F'
        for (int j = 0; j < 9; j++) {
            double s = 0.0;
            for (int k = 0; k < 9; k++) s += P[a + k * N] * F[j + k * 9];
            tmp[j] = s;
        }
        for (int j = 0; j < 9; j++) P[a + j * N] = tmp[j];
    }

    // process noise of the acceleration, east/north/up to ECEF
    const prcopt* opt = &rtk->opt;
    double Q[9] = {}, Qv[9], pos[3];
    Q[0] = Q[4] = sqr(opt->prnoise[3]) * std::fabs(tt);
    Q[8] = sqr(opt->prnoise[4]) * std::fabs(tt);
    ecef2pos(x, pos);
    covecef(pos, Q, Qv);
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) P[i + 6 + (j + 6) * N] += Qv[i + j * 3];
    }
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
