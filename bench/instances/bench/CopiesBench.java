package bench;

import com.mirathel.qvx.Instances;

import java.io.Serializable;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Arrays;
import java.util.concurrent.ArrayBlockingQueue;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.TimeUnit;

/**
 * Two copies of one program, started one after the other: the first ("echo") sends every
 * object back to its sender; the second ("drive") measures objects per second one way,
 * objects of 1 KB, and the round trip of one small object. Both run in the "custom" mode.
 * Where /proc is readable (Linux), it also reports the CPU time both copies spent per
 * object: wall time between two processes scatters widely, CPU time much less.
 *   CopiesBench echo
 *   CopiesBench drive OBJECTS ROUNDTRIPS
 */
public class CopiesBench {
    static class Load implements Serializable {
        private static final long serialVersionUID = 1L;
        final int sequence;
        final byte[] data;
        final boolean reply;   // the echo answers only these

        Load(int sequence, int size, boolean reply) {
            this.sequence = sequence;
            this.data = new byte[size];
            this.reply = reply;
        }
    }

    // Set the system property copies.warmup (in seconds) to change it; 0: one batch.
    static final long WARM_UP_SECONDS = Long.getLong("copies.warmup", 3);

    static final BlockingQueue<Load> answers = new ArrayBlockingQueue<Load>(1 << 16);

    public static void main(String[] args) throws Exception {
        if (args[0].equals("echo")) {
            Instances.setReceiver((sender, object) -> {
                Load load = (Load) object;
                if (load.reply) {
                    Instances.sendObject(sender, load);
                }
            });
            Thread.sleep(Long.MAX_VALUE);
        }
        int objects = Integer.parseInt(args[1]);
        int roundTrips = Integer.parseInt(args[2]);
        Instances.setReceiver((sender, object) -> answers.add((Load) object));
        int echo = Instances.getFirstInstance();
        if (echo == Instances.getCurrentInstance()) {
            throw new IllegalStateException("start the echo copy first");
        }

        // Warm both ends up, then one way: the last object of a batch alone asks for an
        // answer, which arrives only after every object before it (one slot, in order).
        // The receiving copy's compilers work for a second or two once objects arrive, on
        // the same two cores a small machine has: measured before they are done, the rate
        // says more about them than about the copies.
        long warmUntil = System.nanoTime() + WARM_UP_SECONDS * 1000000000L;
        int warmed = 0;
        do {
            for (int i = 0; i < 200; i++) {
                Instances.sendObject(echo, new Load(i, 1024, i == 199));
            }
            take();
            warmed += 200;
        } while (System.nanoTime() < warmUntil);
        System.out.printf("warm-up: %d objects%n", warmed);
        long[] cpu = {cpuTicks("self"), cpuTicks(Integer.toString(echo))};
        long start = System.nanoTime();
        for (int i = 0; i < objects; i++) {
            Instances.sendObject(echo, new Load(i, 1024, i == objects - 1));
        }
        take();
        double seconds = (System.nanoTime() - start) / 1e9;
        System.out.printf("1-KB objects one way: %d in %.3f s = %.0f objects/s%n", objects, seconds, objects / seconds);
        printCpu("one way", cpu, echo, objects);

        cpu = new long[] {cpuTicks("self"), cpuTicks(Integer.toString(echo))};
        long[] micros = new long[roundTrips];
        for (int i = 0; i < roundTrips; i++) {
            long t = System.nanoTime();
            Instances.sendObject(echo, new Load(i, 16, true));
            take();
            micros[i] = (System.nanoTime() - t) / 1000;
        }
        Arrays.sort(micros);
        System.out.printf("round trip of a small object over %d: median %d us, 90th percentile %d us, max %d us%n",
                roundTrips, micros[roundTrips / 2], micros[roundTrips * 9 / 10], micros[roundTrips - 1]);
        printCpu("round trip", cpu, echo, roundTrips);
        System.exit(0);
    }

    // User plus system time of a process, all threads, in clock ticks (10 ms on Linux);
    // -1 where /proc cannot be read, and on Windows, where Wine shows a /proc whose process
    // ids are not the copies'.
    static long cpuTicks(String pid) {
        if (System.getProperty("os.name", "").startsWith("Windows")) {
            return -1;
        }
        try {
            String stat = new String(Files.readAllBytes(Paths.get("/proc/" + pid + "/stat")), "US-ASCII");
            // The fields after the command name, which is in parentheses and may hold blanks.
            String[] fields = stat.substring(stat.lastIndexOf(')') + 2).split(" ");
            return Long.parseLong(fields[11]) + Long.parseLong(fields[12]);
        } catch (Exception e) {
            return -1;
        }
    }

    static void printCpu(String phase, long[] before, int echo, int count) {
        long drive = cpuTicks("self") - before[0];
        long echoed = cpuTicks(Integer.toString(echo)) - before[1];
        if (before[0] < 0 || before[1] < 0 || count == 0) {
            return;
        }
        System.out.printf("CPU time, %s: %.1f us per object (this copy %.1f, the echo %.1f)%n", phase,
                (drive + echoed) * 1e4 / count, drive * 1e4 / count, echoed * 1e4 / count);
    }

    static Load take() throws InterruptedException {
        Load load = answers.poll(120, TimeUnit.SECONDS);
        if (load == null) {
            throw new IllegalStateException("no answer");
        }
        return load;
    }
}
