package bench;

import com.mirathel.qvx.Instances;

import java.io.Serializable;
import java.util.Arrays;
import java.util.concurrent.ArrayBlockingQueue;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.TimeUnit;

/**
 * Two copies of one program, started one after the other: the first ("echo") sends every
 * object back to its sender; the second ("drive") measures objects per second one way,
 * objects of 1 KB, and the round trip of one small object. Both run in the "custom" mode.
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

        // Warm both ends up, then one way: the last object alone asks for an answer, which
        // arrives only after every object before it (one slot, in order).
        for (int i = 0; i < 200; i++) {
            Instances.sendObject(echo, new Load(i, 1024, i == 199));
        }
        take();
        long start = System.nanoTime();
        for (int i = 0; i < objects; i++) {
            Instances.sendObject(echo, new Load(i, 1024, i == objects - 1));
        }
        take();
        double seconds = (System.nanoTime() - start) / 1e9;
        System.out.printf("1-KB objects one way: %d in %.3f s = %.0f objects/s%n", objects, seconds, objects / seconds);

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
        System.exit(0);
    }

    static Load take() throws InterruptedException {
        Load load = answers.poll(120, TimeUnit.SECONDS);
        if (load == null) {
            throw new IllegalStateException("no answer");
        }
        return load;
    }
}
