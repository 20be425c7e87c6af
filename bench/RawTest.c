/* The reference of the whole-process cases of `zelwan --test`: a program that makes the client calls
 * of the connection test and nothing else, the fewest the C API allows for the same facts, then ends
 * with _exit (the client library's shutdown at exit is a pause that a monitor would wait for).
 *
 *   zelwan_bench_rawtest DATABASE    (the password in ZELWAN_SYSKWR_PASSWORD)
 *
 * Calls: attach (user, password, WIN1250, the name as UTF-8), one information request for the dialect
 * and the version texts (which also name the route), the server clock (start, isc_dsql_exec_immed2,
 * commit), detach. It prints the version and the route; exit 0 when connected, 1 otherwise. */
#include <ibase.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int Failed(const ISC_STATUS* status) {
    return status[0] == 1 && status[1] != 0;
}

static int Fail(const ISC_STATUS* status, const char* what) {
    const ISC_STATUS* cursor = status;
    char line[1024];
    printf("%s failed:", what);
    while (fb_interpret(line, sizeof line, &cursor) > 0)
        printf(" %s", line);
    printf("\n");
    fflush(stdout);
    _exit(1);
}

static void Add(char* dpb, int* n, int code, const char* value) {
    const size_t length = strlen(value);
    dpb[(*n)++] = (char)code;
    dpb[(*n)++] = (char)length;
    memcpy(dpb + *n, value, length);
    *n += (int)length;
}

int main(int argc, char** argv) {
    const char* password = getenv("ZELWAN_SYSKWR_PASSWORD");
    if (argc != 2 || !password || strlen(password) > 200) {
        fprintf(stderr, "usage: ZELWAN_SYSKWR_PASSWORD=... zelwan_bench_rawtest DATABASE\n");
        return 2;
    }
    char dpb[512];
    int n = 0;
    dpb[n++] = isc_dpb_version1;
    Add(dpb, &n, isc_dpb_user_name, "SYSKWR");
    Add(dpb, &n, isc_dpb_password, password);
    Add(dpb, &n, isc_dpb_lc_ctype, "WIN1250");
    dpb[n++] = isc_dpb_utf8_filename;
    dpb[n++] = 0;

    ISC_STATUS_ARRAY status = {0};
    isc_db_handle db = 0;
    if (isc_attach_database(status, 0, argv[1], &db, (short)n, dpb), Failed(status))
        Fail(status, "attach");

    const char items[] = {isc_info_db_sql_dialect, isc_info_firebird_version, isc_info_version};
    char answer[1024];
    if (isc_database_info(status, &db, sizeof items, items, sizeof answer, answer), Failed(status))
        Fail(status, "database info");
    char version[256] = "";
    int layers = 0;
    for (const char* p = answer; p < answer + sizeof answer - 3 && *p != isc_info_end;) {
        const int item = (unsigned char)*p;
        const int length = (int)isc_vax_integer(p + 1, 2);
        const char* data = p + 3;
        if (item == isc_info_firebird_version && length > 1) {
            layers = (unsigned char)data[0];
            const int first = (unsigned char)data[1];
            memcpy(version, data + 2, (size_t)first);
            version[first] = '\0';
        }
        p = data + length;
    }

    static const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_nowait, isc_tpb_read_committed,
                               isc_tpb_rec_version};
    isc_tr_handle tr = 0;
    if (isc_start_transaction(status, &tr, 1, &db, (unsigned short)sizeof tpb, tpb), Failed(status))
        Fail(status, "start transaction");
    XSQLDA out;
    memset(&out, 0, sizeof out);
    out.version = SQLDA_VERSION1;
    out.sqln = out.sqld = 1;
    ISC_TIMESTAMP now;
    short nullFlag = -1;
    out.sqlvar[0].sqltype = SQL_TIMESTAMP + 1;
    out.sqlvar[0].sqllen = sizeof now;
    out.sqlvar[0].sqldata = (char*)&now;
    out.sqlvar[0].sqlind = &nullFlag;
    if (isc_dsql_exec_immed2(status, &db, &tr, 0, "SELECT CAST('NOW' AS TIMESTAMP) from RDB$DATABASE", 3,
                             NULL, &out),
        Failed(status))
        Fail(status, "server clock");
    if (isc_commit_transaction(status, &tr), Failed(status))
        Fail(status, "commit");
    if (isc_detach_database(status, &db), Failed(status))
        Fail(status, "detach");

    printf("connected\nversion: %s\nroute: %s\n", version, layers > 1 ? "server" : "embedded");
    fflush(stdout);
    _exit(0);
}
