/*
 * The least exec-tid-check's job can cost: its steps in raw system calls,
 * with no C library at all, so that the bench shows how far a release file
 * (a static program, C library start included) is from the kernel's own
 * cost. The main thread asks for its IDs, starts two sleepers with clone,
 * waits until each has checked in and reads each one asleep ('S') through
 * the /proc/thread-self/stat it opened, and re-executes /proc/self/exe with
 * its thread ID. The new image compares its IDs with it, writes one line
 * and ends its thread with the raw thread exit, the last one, so the
 * process ends.
 *
 * x86_64 only: the bench runs on the build machine, and its system calls
 * and thread start are written out here by hand. Built without the
 * hardening, whose stack protector reads a canary from thread storage that
 * no C library has set up.
 */
#define SYS_pread64 17
#define SYS_sched_yield 24
#define SYS_getpid 39
#define SYS_clone 56
#define SYS_execve 59
#define SYS_exit 60
#define SYS_exit_group 231
#define SYS_gettid 186
#define SYS_openat 257
#define SYS_pselect6 270
#define SYS_write 1

#define AT_FDCWD (-100)
#define O_RDONLY 0
#define O_CLOEXEC 02000000
/* A thread of this process: what pthread_create asks of clone. */
#define THREAD_FLAGS (0x00000100 | 0x00000200 | 0x00000400 | 0x00000800 | \
	0x00010000 | 0x00040000)

typedef unsigned long size_t;

static long raw(long number, long a, long b, long c, long d, long e, long f)
{
	register long r10 __asm__("r10") = d;
	register long r8 __asm__("r8") = e;
	register long r9 __asm__("r9") = f;
	long result;

	__asm__ volatile("syscall"
		: "=a"(result)
		: "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
		: "rcx", "r11", "memory");
	return result;
}

static _Noreturn void end(int status)
{
	raw(SYS_exit_group, status, 0, 0, 0, 0, 0);
	__builtin_unreachable();
}

/* The compiler may call these for a copy or a clear it makes itself. */
void *memset(void *to, int c, size_t n)
{
	unsigned char *p = to;

	while (n--)
		*p++ = (unsigned char)c;
	return to;
}

void *memcpy(void *to, const void *from, size_t n)
{
	unsigned char *p = to;
	const unsigned char *q = from;

	while (n--)
		*p++ = *q++;
	return to;
}

struct sleeper {
	int stat_fd;
	int ready;
	/* The thread starts on the top of this stack, where its routine and
	 * argument wait for it. */
	_Alignas(16) unsigned char stack[16384];
};

static struct sleeper sleepers[2];

static int sleeper_main(struct sleeper *self)
{
	long timeout[2] = { 5, 0 };

	self->stat_fd = (int)raw(SYS_openat, AT_FDCWD, (long)"/proc/thread-self/stat",
		O_RDONLY | O_CLOEXEC, 0, 0, 0);
	__atomic_store_n(&self->ready, 1, __ATOMIC_RELEASE);
	raw(SYS_pselect6, 0, 0, 0, 0, (long)timeout, 0);
	/* The exec must have ended this thread. */
	end(1);
}

/* A thread on the top of STACK running ROUTINE(ARG); the new thread never
 * returns here: it ends with the thread exit when its routine returns. */
static long start_thread(int (*routine)(struct sleeper *), struct sleeper *arg,
    unsigned char *stack_top)
{
	void **top = (void **)stack_top;
	register long r10 __asm__("r10") = 0;
	register long r8 __asm__("r8") = 0;
	long result;

	top[-2] = (void *)routine;
	top[-1] = arg;
	__asm__ volatile(
		"syscall\n\t"
		"test %%rax, %%rax\n\t"
		"jnz 1f\n\t"
		"xor %%ebp, %%ebp\n\t"
		"pop %%rax\n\t"
		"pop %%rdi\n\t"
		"call *%%rax\n\t"
		"mov %%eax, %%edi\n\t"
		"mov %[exit], %%eax\n\t"
		"syscall\n\t"
		"hlt\n"
		"1:"
		: "=a"(result)
		: "a"(SYS_clone), "D"(THREAD_FLAGS), "S"(top - 2), "d"(0), "r"(r10), "r"(r8),
		  [exit] "i"(SYS_exit)
		: "rcx", "r11", "memory");
	return result;
}

static char task_state(int fd)
{
	char buf[512];
	long n = raw(SYS_pread64, fd, (long)buf, sizeof buf, 0, 0, 0);
	long i, close = -1;

	for (i = 0; i < n; i++)
		if (buf[i] == ')')
			close = i;
	return close >= 0 && close + 2 < n && buf[close + 1] == ' ' ? buf[close + 2] : 0;
}

static long parse(const char *text)
{
	long value = 0;

	if (*text == '\0')
		return -1;
	for (; *text != '\0'; text++) {
		if (*text < '0' || *text > '9')
			return -1;
		value = value * 10 + (*text - '0');
	}
	return value;
}

static void format(char *to, long value)
{
	char digits[24];
	int n = 0;

	do
		digits[n++] = (char)('0' + value % 10);
	while ((value /= 10) > 0);
	while (n > 0)
		*to++ = digits[--n];
	*to = '\0';
}

static _Noreturn void verify(const char *argument)
{
	static const char line[] = "OK\n";
	long expected = parse(argument);
	long tid = raw(SYS_gettid, 0, 0, 0, 0, 0, 0);
	long pid = raw(SYS_getpid, 0, 0, 0, 0, 0, 0);

	if (expected <= 0 || tid != expected || pid != expected)
		end(1);
	raw(SYS_write, 2, (long)line, sizeof line - 1, 0, 0, 0);
	raw(SYS_exit, 0, 0, 0, 0, 0, 0);
	__builtin_unreachable();
}

static _Noreturn void launch(char *argv0, char **envp)
{
	char tid_text[24];
	char *args[3] = { argv0, tid_text, 0 };
	long tid = raw(SYS_gettid, 0, 0, 0, 0, 0, 0);
	int i, asleep = 0;

	if (tid <= 0 || tid != raw(SYS_getpid, 0, 0, 0, 0, 0, 0))
		end(1);
	format(tid_text, tid);
	for (i = 0; i < 2; i++)
		if (start_thread(sleeper_main, &sleepers[i],
		    sleepers[i].stack + sizeof sleepers[i].stack) <= 0)
			end(1);
	for (int polls = 0; asleep != 3; polls++) {
		if (polls > 1000000)
			end(1);
		for (i = 0; i < 2; i++) {
			char state;

			if ((asleep & 1 << i) || !__atomic_load_n(&sleepers[i].ready, __ATOMIC_ACQUIRE))
				continue;
			if (sleepers[i].stat_fd < 0)
				end(1);
			state = task_state(sleepers[i].stat_fd);
			if (state == 'S')
				asleep |= 1 << i;
			else if (state == 0 || state == 'Z' || state == 'X')
				end(1);
		}
		if (asleep != 3)
			raw(SYS_sched_yield, 0, 0, 0, 0, 0, 0);
	}
	raw(SYS_execve, (long)"/proc/self/exe", (long)args, (long)envp, 0, 0, 0);
	end(1);
}

_Noreturn void start_c(long *sp)
{
	int argc = (int)sp[0];
	char **argv = (char **)(sp + 1);

	if (argc > 1)
		verify(argv[1]);
	launch(argv[0], argv + argc + 1);
}

__asm__(".globl _start\n"
	"_start:\n\t"
	"xor %ebp, %ebp\n\t"
	"mov %rsp, %rdi\n\t"
	"and $-16, %rsp\n\t"
	"call start_c\n\t"
	"hlt\n");
