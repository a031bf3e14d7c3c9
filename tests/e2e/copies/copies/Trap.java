package copies;

import java.io.File;
import java.io.IOException;
import java.io.ObjectInputStream;
import java.io.Serializable;

/**
 * An object whose reading leaves a trace: creates "opened.<pid>" in the folder it names,
 * in whichever process deserialises it. Large enough to travel in several chunks.
 */
public class Trap implements Serializable {
    private static final long serialVersionUID = 1L;

    final String folder;
    final byte[] padding = new byte[2500];

    Trap(String folder) {
        this.folder = folder;
    }

    private void readObject(ObjectInputStream in) throws IOException, ClassNotFoundException {
        in.defaultReadObject();
        new File(folder, "opened." + ProcessHandle.current().pid()).createNewFile();
    }
}
