package copies;

import java.io.Serializable;

/** What copies send each other; its class lives only in the program's nested jar. */
public class Note implements Serializable {
    private static final long serialVersionUID = 1L;

    final long origin;
    final int sequence;
    final byte[] data;

    Note(long origin, int sequence, int size) {
        this.origin = origin;
        this.sequence = sequence;
        this.data = new byte[size];
        for (int i = 0; i < size; i++) {
            data[i] = (byte) (sequence * 7 + i);
        }
    }

    boolean isWhole() {
        for (int i = 0; i < data.length; i++) {
            if (data[i] != (byte) (sequence * 7 + i)) {
                return false;
            }
        }
        return true;
    }

    /** Serialisable itself, but holding a member that is not. */
    static class Unserialisable implements Serializable {
        private static final long serialVersionUID = 1L;
        final Object member = new Object();
    }
}
